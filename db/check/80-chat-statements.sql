-- The write statements of the chat and mail area (LSCDB), with literal values; they change the scratch
-- database, so they run after the queries and before the character deletion, on ids of their own.

-- ! LSCDB::StoreMail header [expect=1]
 INSERT INTO  qaxMail  (channelID, senderID, subject, created)  VALUES (140000099, 3004001, 'Convoy at \'20:00\'', 133485408000000000) ;

-- ! LSCDB::StoreMail body [expect=1]
 INSERT INTO qaxMailDetails  (messageID, mimeTypeID, attachment) VALUES ((SELECT MAX(messageID) FROM qaxMail), 1, 'Meet at the gate; don\'t be late.') ;

-- @ the stored mail reads back whole [expect=1]
SELECT qaxMail.messageID FROM qaxMail JOIN qaxMailDetails USING (messageID) WHERE channelID = 140000099 AND subject = 'Convoy at \'20:00\'' AND attachment = 'Meet at the gate; don\'t be late.' AND `read` = 0;

-- ! LSCDB::MarkMessageRead [expect=1]
UPDATE qaxMail SET `read` = 1 WHERE messageID=(SELECT MAX(messageID) FROM qaxMail) AND channelID=140000099;

-- ! LSCDB::MarkMessageRead of another mailbox [expect=0]
UPDATE qaxMail SET `read` = 1 WHERE messageID=1 AND channelID=140000099;

-- ! LSCDB::WriteNewChannelToDatabase [expect=1]
 INSERT INTO channels  (channelID, ownerID, displayName, motd, comparisonKey, memberless, password, mailingList, cspa, temporary, mode, subscribed, estimatedMemberCount)  VALUES (200000001, 140000001, 'Open Lanes', '', 'Open Lanes', 0, NULL, 0, 0, 0, 2950, 1, 1) ;

-- ! LSCDB::WriteNewChannelSubscriptionToDatabase [expect=1]
 INSERT INTO channelChars  (channelID, corpID, charID, allianceID, role, extra) VALUES (200000001, 1000044, 140000001, 0, 2, 0) ;

-- @ the channel is found by name, whatever its case [expect=1]
SELECT channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode FROM channels WHERE displayName = upper('open lanes');

-- @ the member's stored channels [expect=2]
SELECT channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode FROM channels WHERE channelID = ANY (SELECT channelID FROM channelChars WHERE charID = 140000001);

-- ! LSCDB::UpdateChannelConfigureInfo [expect=1]
UPDATE channels SET displayName = 'Open Lanes', motd = 'Fly \'safe\'', comparisonKey = 'Open Lanes', memberless = 0, password = 'pbkdf2-sha256$2000$00$00', mailingList = 0, cspa = 1, temporary = 0, mode = 2950, subscribed = 1, estimatedMemberCount = 1 WHERE channelID = 200000001;

-- ! LSCDB::UpdateChannelConfigureInfo without a password [expect=1]
UPDATE channels SET displayName = 'Open Lanes', motd = 'Fly \'safe\'', comparisonKey = 'Open Lanes', memberless = 0, password = NULL, mailingList = 0, cspa = 1, temporary = 0, mode = 2950, subscribed = 1, estimatedMemberCount = 1 WHERE channelID = 200000001;

-- ! LSCDB::RemoveChannelSubscriptionFromDatabase [expect=1]
 DELETE FROM channelChars  WHERE channelID=200000001 AND charID=140000001;

-- ! LSCDB::RemoveChannelFromDatabase channel [expect=1]
 DELETE FROM channels  WHERE channelID=200000001;

-- ! LSCDB::RemoveChannelFromDatabase members [expect=0]
 DELETE FROM channelChars  WHERE channelID=200000001;

-- ! LSCDB::DeleteMessage [expect=1]
DELETE FROM qaxMail WHERE messageID=(SELECT MAX(m.messageID) FROM (SELECT messageID FROM qaxMail) m) AND channelID=140000099;

-- ! LSCDB::DeleteMessage body
DELETE FROM qaxMailDetails WHERE messageID NOT IN (SELECT messageID FROM qaxMail);
