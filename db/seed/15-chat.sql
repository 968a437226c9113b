-- Chat: one stored player channel of the seed character, without a password, and its membership.

INSERT INTO channels (channelID, ownerID, displayName, motd, comparisonKey, memberless, password, mailingList, cspa,
                      temporary, mode, subscribed, estimatedMemberCount) VALUES
  (200000000, 140000001, 'Aldermoor Traders', 'Prices posted hourly.', 'Aldermoor Traders', 0, NULL, 0, 0, 0, 2950, 1,
   1);

INSERT INTO channelChars (channelID, corpID, charID, allianceID, role, extra) VALUES
  (200000000, 1000044, 140000001, 0, 2, 0);
