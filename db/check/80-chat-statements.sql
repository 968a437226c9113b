-- The write statements of the chat and mail area (LSCDB), with literal values; they change the scratch
-- database, so they run after the queries and before the character deletion, on ids of their own.

-- ! LSCDB::StoreMail headers [expect=2]
INSERT INTO qaxMail (channelID, senderID, subject, created) SELECT mailbox, 3004001, 'Convoy at \'20:00\'', 133485408000000007 FROM (SELECT 140000099 AS mailbox UNION ALL SELECT 140000098) AS recipients;

-- @ LSCDB::StoreMail header ids [expect=2]
SELECT messageID, channelID FROM qaxMail WHERE messageID >= 1 AND senderID = 3004001 AND created = 133485408000000007 ORDER BY messageID;

-- ! LSCDB::StoreMail bodies [expect=2]
INSERT INTO qaxMailDetails (messageID, mimeTypeID, attachment) SELECT messageID, 1, 'Meet at the gate; don\'t be late.' FROM qaxMail WHERE messageID IN (SELECT messageID FROM (SELECT messageID FROM qaxMail WHERE senderID = 3004001 AND created = 133485408000000007) m);

-- ! the copy of the second recipient goes, header and body [expect=2]
DELETE qaxMail, qaxMailDetails FROM qaxMail LEFT JOIN qaxMailDetails USING (messageID) WHERE qaxMail.channelID = 140000098 AND qaxMail.messageID IN (SELECT messageID FROM (SELECT messageID FROM qaxMail WHERE senderID = 3004001 AND created = 133485408000000007) m);

-- @ the stored mail reads back whole [expect=1]
SELECT qaxMail.messageID FROM qaxMail JOIN qaxMailDetails USING (messageID) WHERE channelID = 140000099 AND subject = 'Convoy at \'20:00\'' AND attachment = 'Meet at the gate; don\'t be late.' AND `read` = 0;

-- ! LSCDB::MarkMessagesRead [expect=1]
UPDATE qaxMail SET `read` = 1 WHERE channelID = 140000099 AND messageID IN ((SELECT MAX(messageID) FROM qaxMail), 1);

-- ! LSCDB::MarkMessagesRead of another mailbox [expect=0]
UPDATE qaxMail SET `read` = 1 WHERE channelID = 140000099 AND messageID IN (1);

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

-- ! LSCDB::DeleteMessages, header and body [expect=2]
DELETE qaxMail, qaxMailDetails FROM qaxMail LEFT JOIN qaxMailDetails USING (messageID) WHERE qaxMail.channelID = 140000099 AND qaxMail.messageID IN ((SELECT MAX(m.messageID) FROM (SELECT messageID FROM qaxMail) m), 1);
