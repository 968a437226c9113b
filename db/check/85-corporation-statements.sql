-- The write statements of the corporation area (CorporationDB and the wallet rows it books), with
-- literal values; on ids of their own (character 140000077, the first player corporation), each
-- taken away again at the end so that the later statements see the seed.

-- ! a character of its own, in the seed's NPC corporation [expect=1]
INSERT INTO character_ (characterID, accountID, corporationID) VALUES (140000077, 1, 1000044);

-- @ CorporationDB::IsNameOrTickerTaken of a free name and ticker [expect=0]
SELECT corporationID FROM corporation WHERE nameKey = REGEXP_REPLACE('O\'Hara \\ Sons', '[[:space:]]+', '') OR tickerKey = REGEXP_REPLACE('OHS', '[[:space:]]+', '') LIMIT 1;

-- ! CorporationDB::AddCorporation corporation row, the founder's race read from its item [expect=1]
 INSERT INTO corporation (  corporationName, description, tickerName, url,  taxRate, minimumJoinStanding, corporationType, hasPlayerPersonnelManager,  sendCharTerminationMessage, creatorID, ceoID, stationID,  raceID, allianceID, shares, memberCount, memberLimit,  allowedMemberRaceIDs, graphicID,  color1, color2, color3, shape1, shape2, shape3,  typeface  ) SELECT  'O\'Hara \\ Sons', 'Fair \'trade\' 100%', 'OHS', 'http://ohs.example',  0.100000, 0, 2, 0, 1,  140000077, 140000077, 60004420,  chrBloodlines.raceID, 0, 1000, 0, 10,  chrBloodlines.raceID, 0,  1, NULL, NULL, 415, NULL, NULL,  NULL  FROM entity  LEFT JOIN bloodlineTypes USING (typeID)  LEFT JOIN chrBloodlines USING (bloodlineID)  WHERE entity.itemID = 140000001 ;

-- @ the new corporation is a player corporation of the founder's race, its logo parts stored or NULL [expect=1]
SELECT corporationID FROM corporation WHERE corporationID >= 98000000 AND corporationName = 'O\'Hara \\ Sons' AND raceID = 1 AND allowedMemberRaceIDs = 1 AND color1 = 1 AND color2 IS NULL AND shape1 = 415 AND memberCount = 0 AND corporationType = 2 AND division1 IS NULL;

-- @ CorporationDB::IsNameOrTickerTaken, case and blanks ignored [expect=1]
SELECT corporationID FROM corporation WHERE nameKey = REGEXP_REPLACE('o\'hara  \\ SONS', '[[:space:]]+', '') OR tickerKey = REGEXP_REPLACE('NEW', '[[:space:]]+', '') LIMIT 1;

-- @ CorporationDB::IsNameOrTickerTaken of a taken ticker [expect=1]
SELECT corporationID FROM corporation WHERE nameKey = REGEXP_REPLACE('New', '[[:space:]]+', '') OR tickerKey = REGEXP_REPLACE('o h s', '[[:space:]]+', '') LIMIT 1;

-- ! CorporationDB::AddCorporation owner name [expect=1]
 REPLACE INTO qaxStaticOwners  (ownerID, ownerName, typeID)  VALUES ((SELECT MAX(corporationID) FROM corporation), 'O\'Hara \\ Sons', 2) ;

-- ! CorporationDB::AddCorporation chat channel [expect=1]
 INSERT INTO channels  (channelID, ownerID, displayName, motd, comparisonKey, memberless, password, mailingList, cspa, temporary, mode, subscribed, estimatedMemberCount)  VALUES ((SELECT MAX(corporationID) FROM corporation), (SELECT MAX(corporationID) FROM corporation), 'O\'Hara \\ Sons', 'O\'Hara \\ Sons MOTD', 'OHS', 1, NULL, 0, 127, 0, 1, 1, 0) ;

-- ! AccountDB::AddJournalEntry corporation creation [expect=1]
INSERT INTO market_journal(characterID,refID,transDate,refTypeID,ownerID1,ownerID2,argID1,accountID,accountKey,amount,balance,reason) VALUES (140000077,NULL,133485408000000000,39,140000077,1,"1",1,1000,-1599800,3400200,"Creating new corporation: O\'Hara \\ Sons");

-- ! CorporationDB::JoinCorporation old member count [expect=1]
UPDATE corporation  SET memberCount = memberCount - 1 WHERE corporationID = 1000044;

-- ! CorporationDB::JoinCorporation closes an emptied player corporation, never an NPC one [expect=0]
UPDATE corporation SET deleted = 1, ceoID = 0 WHERE corporationID = 1000044 AND memberCount <= 0 AND corporationID NOT IN (SELECT corporationID FROM crpNPCCorporations);

-- ! CorporationDB::JoinCorporation character with the founder's masks [expect=1]
UPDATE character_ SET  corporationID = 98000000,  corporationDateTime = 133485408000000000,  corpRole = 72057594037927809,  rolesAtAll = 72057594037927809,  rolesAtBase = 72057594037927809,  rolesAtHQ = 72057594037927809,  rolesAtOther = 72057594037927809 WHERE characterID = 140000077;

-- ! CorporationDB::JoinCorporation new member count [expect=1]
UPDATE corporation  SET memberCount = memberCount + 1 WHERE corporationID = 98000000;

-- ! CorporationDB::JoinCorporation employment row without a column list [expect=1]
INSERT INTO chrEmployment  VALUES (140000077, 98000000, 133485408000000000, 0);

-- @ the founder's masks and headquarters as a load reads them [expect=1]
SELECT co.stationID FROM character_ AS c LEFT JOIN corporation AS co ON co.corporationID = c.corporationID WHERE c.characterID = 140000077 AND c.rolesAtOther = 72057594037927809 AND co.stationID = 60004420 AND co.memberCount = 1;

-- ! CorporationDB::UpdateCorporation [expect=1]
UPDATE corporation SET description = 'It\'s 100% \\ ours', url = 'http://ohs.example/about', taxRate = '0.125' WHERE corporationID = 98000000;

-- ! CorporationDB::UpdateLogo [expect=1]
UPDATE corporation SET shape1 = 416, color2 = 7 WHERE corporationID = 98000000;

-- ! CorporationDB::UpdateDivisionNames [expect=1]
UPDATE corporation SET division1 = 'Haulers', division7 = 'The \'Back\' Office' WHERE corporationID = 98000000;

-- ! AccountDB::AlterCorporationBalance rent and logo [expect=1]
UPDATE corporation SET balance = balance + (-100) WHERE corporationID = 98000000 ;

-- ! AccountDB::AddJournalEntry logo change [expect=1]
INSERT INTO market_journal(characterID,refID,transDate,refTypeID,ownerID1,ownerID2,argID1,accountID,accountKey,amount,balance,reason) VALUES (98000000,NULL,133485408000000000,40,98000000,1,"1",98000000,1000,-100,0,"Changing own corporation logo.");

-- ! CorporationDB::ReserveOffice office item [expect=1]
 INSERT INTO entity ( itemName, typeID, ownerID, locationID, flag, contraband, singleton,  quantity, x, y, z, customInfo  ) VALUES ( 'office', 27, 98000000, 60004420, 0, 0, 1, 1, 0, 0, 0, ''  ); ;

-- ! CorporationDB::ReserveOffice office row [expect=1]
 INSERT INTO crpOffices  (corporationID, stationID, itemID, typeID, officeFolderID)  VALUES  (98000000, 60004420, (SELECT MAX(itemID) FROM entity), 1932, 66004420) ;

-- @ CorporationDB::HasOffice [expect=1]
SELECT itemID FROM crpOffices WHERE corporationID = 98000000 AND stationID = 60004420;

-- @ CorporationDB::GetStationOwner [expect=1]
 SELECT corporationID  FROM staStations  WHERE stationID = 60004420 ;

-- ! CorporationDB::AddOfficeBill [expect=1]
INSERT INTO billspayable (billTypeID, debtorID, creditorID, amount, dueDateTime, interest, externalID, paid, externalID2) VALUES (2, 98000000, 1000044, 10000, 133485408000000000, 0, (SELECT MAX(itemID) FROM crpOffices), 1, 60004420);

-- @ the station's offices [expect=1]
SELECT    corporationID, itemID, officeFolderID FROM crpOffices WHERE officeFolderID=66004420;

-- @ CorporationDB::Fetch of the first office [expect=1]
SELECT stationID, typeID, itemID, officeFolderID FROM crpOffices WHERE corporationID = 98000000 ORDER BY itemID LIMIT 0, 1;

-- ! AccountDB::AddJournalEntry office rent [expect=1]
INSERT INTO market_journal(characterID,refID,transDate,refTypeID,ownerID1,ownerID2,argID1,accountID,accountKey,amount,balance,reason) VALUES (98000000,NULL,133485408000000000,13,98000000,60004420,"unknown",1,1000,-10000,0,"Renting office for 30 days");

-- ! CorporationDB::ChangeCloneType [expect=1]
UPDATE entity SET typeID=9942, itemName='Improved Clone' where ownerID=140000001 and flag='400';

-- ! CorporationDB::ChangeCloneType of a character without a clone [expect=0]
UPDATE entity SET typeID=9942, itemName='Improved Clone' where ownerID=140000077 and flag='400';

-- ! CorporationDB::InsertApplication [expect=1]
 INSERT INTO chrApplications (corporationID, characterID, applicationText, roles, grantableRoles, status, applicationDateTime, deleted, lastCorpUpdaterID)  VALUES (98000000, 140000001, 'I\'d like to \\ join', 0, 0, 0, 133485408000000000, 0, 0) ;

-- @ CorporationDB::GetCurrentApplicationInfo [expect=1]
 SELECT status, applicationText, applicationDateTime, roles, grantableRoles, lastCorpUpdaterID, deleted  FROM chrApplications  WHERE characterID = 140000001 AND corporationID = 98000000 ;

-- @ CorporationDB::GetApplications [expect=1]
 SELECT corporationID, characterID, applicationText, roles, grantableRoles, status, applicationDateTime, deleted, lastCorpUpdaterID  FROM chrApplications  WHERE corporationID = 98000000 ;

-- ! CorporationDB::UpdateApplication [expect=1]
 UPDATE chrApplications  SET status = 2, lastCorpUpdaterID = 140000077, applicationText = 'I\'d like to \\ join'  WHERE corporationID = 98000000 AND characterID = 140000001 ;

-- ! CorporationDB::DeleteApplication [expect=1]
 DELETE FROM chrApplications  WHERE corporationID = 98000000 AND characterID = 140000001 ;

-- Back to the seed: the clone, the character, the counts; the owner name and channel of the
-- corporation go so that later statements may use its id (the corporation row stays).
-- ! the clone back [expect=1]
UPDATE entity SET typeID=164, itemName='Standard Clone' where ownerID=140000001 and flag='400';

-- ! CorporationDB::JoinCorporation back: old member count [expect=1]
UPDATE corporation  SET memberCount = memberCount - 1 WHERE corporationID = 98000000;

-- ! CorporationDB::JoinCorporation back: the player corporation its last member left is closed [expect=1]
UPDATE corporation SET deleted = 1, ceoID = 0 WHERE corporationID = 98000000 AND memberCount <= 0 AND corporationID NOT IN (SELECT corporationID FROM crpNPCCorporations);

-- ! CorporationDB::JoinCorporation back: character without roles [expect=1]
UPDATE character_ SET  corporationID = 1000044,  corporationDateTime = 133485408000000000,  corpRole = 0,  rolesAtAll = 0,  rolesAtBase = 0,  rolesAtHQ = 0,  rolesAtOther = 0 WHERE characterID = 140000077;

-- ! CorporationDB::JoinCorporation back: new member count [expect=1]
UPDATE corporation  SET memberCount = memberCount + 1 WHERE corporationID = 1000044;

-- ! the character's rows go [expect=2]
DELETE character_, chrEmployment FROM character_ LEFT JOIN chrEmployment USING (characterID) WHERE character_.characterID = 140000077;

-- ! the creation's journal row goes [expect=1]
DELETE FROM market_journal WHERE characterID = 140000077;

-- ! the office's bill goes [expect=1]
DELETE FROM billspayable WHERE debtorID = 98000000;

-- ! the office goes [expect=2]
DELETE entity, crpOffices FROM crpOffices JOIN entity USING (itemID) WHERE crpOffices.corporationID = 98000000;

-- ! the corporation's owner name goes [expect=1]
DELETE FROM qaxStaticOwners WHERE ownerID = 98000000;

-- ! the corporation's channel goes [expect=1]
DELETE FROM channels WHERE channelID = 98000000;
