-- The write statements of the Parts, with literal values in place of the placeholders, each followed
-- where it matters by a query that shows its effect. They change the scratch database, so they run
-- last, and the character deletion comes at the very end.

-- Affected rows are counted as the mariadb client sees them: rows changed, not rows matched.

-- Login: the first login stores the 20-byte hash (here one with zero bytes) and clears the password.
-- ! ServiceDB::UpdateAccountHash [expect=1]
UPDATE account SET password='',hash='\0\0abcdefghijklmno\0\0\0' where accountName='tester';

-- @ the hash keeps all 20 bytes [expect=1]
SELECT accountID FROM account WHERE accountName = 'tester' AND password = '' AND LENGTH(hash) = 20 AND HEX(hash) = '00006162636465666768696A6B6C6D6E6F000000';

-- ! ServiceDB::UpdateAccountInformation [expect=1]
UPDATE account SET lastLogin=now(), logonCount=logonCount+1, online=1 where accountName='tester';

-- @ lastLogin reads back as text [expect=1]
SELECT lastLogin FROM account WHERE accountName = 'tester' AND logonCount = 1 AND online = 1 AND lastLogin LIKE '____-__-__ __:__:__';

-- ! ServiceDB::SetAccountOnlineStatus [expect=1]
UPDATE account  SET account.online = 0  WHERE accountID = 1 ;

-- ! ServiceDB::SetServerOnlineStatus start time [expect=1]
REPLACE INTO srvStatus (config_name, config_value) VALUES ('serverStartTime', UNIX_TIMESTAMP(CURRENT_TIMESTAMP));

-- ! ServiceDB::SetServerOnlineStatus going offline replaces the row [expect=2]
REPLACE INTO srvStatus (config_name, config_value) VALUES ('serverStartTime', 0);

-- ! ServiceDB::SetServerOnlineStatus connect count [expect=1]
REPLACE INTO srvStatus (config_name, config_value) VALUES ('connectSinceStartup', '0');

-- ! ServiceDB::SetServerOnlineStatus everybody offline
UPDATE character_, account SET character_.online = 0,     account.online = 0;

-- ! ServiceDB::SetCharacterOnlineStatus [expect=1]
UPDATE character_ SET online = 1 WHERE characterID = 140000001;

-- ! ServiceDB::SetCharacterOnlineStatus connect count [expect=1]
UPDATE srvStatus SET config_value = config_value + 1 WHERE config_name = 'connectSinceStartup';

-- @ srvStatus rows [expect=2]
SELECT config_name, config_value FROM srvStatus;

-- ! ServiceDB::SetAccountBanStatus lift [expect=1]
 UPDATE account  SET account.banned = 0  WHERE accountID = 2 ;

-- ! ServiceDB::SetAccountBanStatus ban [expect=1]
 UPDATE account  SET account.banned = 1  WHERE accountID = 2 ;

-- ! ServiceDB::CreateNewAccount [expect=1]
INSERT INTO account (accountName, password, role) VALUES ('o\'brien', 'secret', 4611686018427387904);

-- @ an apostrophe in the account name [expect=1]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'o\'brien';

-- Wallet.
-- ! AccountDB::AddJournalEntry [expect=1]
INSERT INTO market_journal(characterID,refID,transDate,refTypeID,ownerID1,ownerID2,argID1,accountID,accountKey,amount,balance,reason) VALUES (140000001,NULL,133485408000000000,10,140000001,1000044,'unknown',1,1000,-100,4999900,'Tip for the guild');

-- ! AccountDB::AlterCorporationBalance [expect=1]
UPDATE corporation SET balance = balance + (100) WHERE corporationID = 1000044 ;

-- Items.
-- ! InventoryDB::NewItem [expect=1]
INSERT INTO entity (   itemName, typeID, ownerID, locationID, flag,   contraband, singleton, quantity, x, y, z,   customInfo ) VALUES('Spare \'Crate\'', 23, 140000001, 60004420, 4,   0, 1, 1, 0.000000, 0.000000, 0.000000,   '' );

-- @ new items get ids from 140000000 up, names come back unchanged [expect=1]
SELECT itemID FROM entity WHERE itemName = 'Spare \'Crate\'' AND itemID > 140000010;

-- ! InventoryDB::SaveItem [expect=1]
UPDATE entity SET itemName = 'Corundil', typeID = 34, ownerID = 140000001, locationID = 140000002, flag = 5, contraband = 0, singleton = 0, quantity = 4000000000, x = 0.000000, y = 0.000000, z = 0.000000, customInfo = 'back\\slash' WHERE itemID = 140000004;

-- ! InventoryDB::UpdateAttribute_int replaces a row [expect=2]
REPLACE INTO entity_attributes   (itemID, attributeID, valueInt, valueFloat) VALUES   (140000001, 164, 6, NULL);

-- ! InventoryDB::UpdateAttribute_double adds a row [expect=1]
REPLACE INTO entity_attributes   (itemID, attributeID, valueInt, valueFloat) VALUES   (140000002, 37, NULL, 320.000000);

-- ! AttributeMap::Save 64-bit integer [expect=1]
REPLACE INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES (140000006, 1088, 133485408000000000, NULL);

-- ! InventoryDB::EraseAttribute [expect=1]
DELETE FROM entity_attributes WHERE itemID=140000002 AND attributeID=37;

-- ! InventoryDB::NewBlueprint [expect=1]
INSERT INTO invBlueprints (blueprintID, copy, materialLevel, productivityLevel, licensedProductionRunsRemaining) VALUES (140000003, 1, 2, 3, 10);

-- ! InventoryDB::SaveBlueprint [expect=1]
UPDATE invBlueprints SET copy = 1, materialLevel = 4, productivityLevel = 5, licensedProductionRunsRemaining = -1 WHERE blueprintID = 140000003;

-- ! InventoryDB::DeleteBlueprint [expect=1]
DELETE FROM invBlueprints WHERE blueprintID=140000003;

-- ! InventoryDB::EraseAttributes [expect=2]
DELETE FROM entity_attributes WHERE itemID=140000007;

-- ! InventoryDB::DeleteItem [expect=1]
DELETE FROM entity WHERE itemID=140000007;

-- A new character (the item row first, as the item factory writes it).
-- ! character item [expect=1]
INSERT INTO entity (   itemName, typeID, ownerID, locationID, flag,   contraband, singleton, quantity, x, y, z,   customInfo ) VALUES('Mara O\'Dell', 1374, 1, 60004420, 0,   0, 1, 1, 0.000000, 0.000000, 0.000000,   '' );

-- ! InventoryDB::NewCharacter [expect=1]
INSERT INTO character_  (characterID, accountID, title, description, bounty, balance, securityRating, petitionMessage,   logonMinutes, corporationID, corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther,   corporationDateTime, startDateTime, createDateTime,   ancestryID, careerID, schoolID, careerSpecialityID, gender,   stationID, solarSystemID, constellationID, regionID,   accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID, backgroundID,   lightID,   headRotation1, headRotation2, headRotation3,   eyeRotation1, eyeRotation2, eyeRotation3,   camPos1, camPos2, camPos3,   morph1n, morph1s, morph1w, morph1e,   morph2n, morph2s, morph2w, morph2e,   morph3n, morph3s, morph3w, morph3e,   morph4n, morph4s, morph4w, morph4e) VALUES  (140000012, 1, 'No Title', 'It\'s me', 0.000000, 6665999872.000000, 0.000000, 'No petition',   0, 1000044, 0, 0, 0, 0, 0,    133485408000000000, 133485408000000000, 133485408000000000,   2, 11, 11, 11, 0,   60004420, 30001407, 20000206, 10000016,   NULL, NULL, 0, NULL, 0, 0, 0, NULL, NULL, 0, 0,   0,   0.000000, 0.000000, 0.000000,   0.000000, 0.000000, 0.000000,   0.000000, 0.000000, 0.000000,   0.5000000000000, NULL, NULL, NULL,   NULL, NULL, NULL, NULL,   NULL, NULL, NULL, NULL,   NULL, NULL, NULL, NULL);

-- ! InventoryDB::NewCharacter employment [expect=1]
INSERT INTO chrEmployment  (characterID, corporationID, startDate, deleted) VALUES  (140000012, 1000044, 133485408000000000, 0);

-- ! InventoryDB::NewCharacter member count [expect=1]
UPDATE corporation  SET memberCount = memberCount + 1 WHERE corporationID = 1000044;

-- ! CorporationDB::JoinCorporation employment row without a column list [expect=1]
INSERT INTO chrEmployment VALUES (140000012, 1000045, 133485409000000000, 0);

-- ! InventoryDB::SaveCharacter [expect=1]
UPDATE character_ SET  accountID = 1,  title = 'Pilot \'Ace\'',  description = 'It\'s me',  gender = 0,  bounty = 0.000000,  balance = 6665999000.000000,  securityRating = 0.100000,  logonMinutes = 12,  corporationID = 1000044,  stationID = 60004420,  solarSystemID = 30001407,  constellationID = 20000206,  regionID = 10000016,  ancestryID = 2,  careerID = 11,  schoolID = 11,  careerSpecialityID = 11,  startDateTime = 133485408000000000,  createDateTime = 133485408000000000,  corporationDateTime = 133485408000000000 WHERE characterID = 140000012;

-- ! InventoryDB::SaveBalance [expect=1]
UPDATE character_ SET balance = 6665998999.5 WHERE characterID = 140000012;

-- ! InventoryDB::SaveCharacterAppearance [expect=1]
UPDATE character_ SET  accessoryID = 1,  beardID = NULL,  costumeID = 1,  decoID = NULL,  eyebrowsID = 1,  eyesID = 1,  hairID = 1,  lipstickID = NULL,  makeupID = NULL,  skinID = 1,  backgroundID = 1,  lightID = 1,  headRotation1 = 0.100000, headRotation2 = 0.200000, headRotation3 = 0.300000,  eyeRotation1 = 0.000000, eyeRotation2 = 0.000000, eyeRotation3 = 0.000000,  camPos1 = 0.000000, camPos2 = 0.000000, camPos3 = 1.000000,  morph1n = 0.5000000000000, morph1s = NULL, morph1w = NULL, morph1e = NULL,  morph2n = NULL, morph2s = NULL, morph2w = NULL, morph2e = NULL,  morph3n = NULL, morph3s = NULL, morph3w = NULL, morph3e = NULL,  morph4n = NULL, morph4s = NULL, morph4w = NULL, morph4e = NULL WHERE characterID = 140000012;

-- ! InventoryDB::SaveCorpMemberInfo with the founder's masks [expect=1]
UPDATE character_ SET  corpRole = 72057594037927809,  rolesAtAll = 72057594037927809,  rolesAtBase = 72057594037927809,  rolesAtHQ = 72057594037927809,  rolesAtOther = 72057594037927809 WHERE characterID = 140000012;

-- @ role masks keep all 64 bits [expect=1]
SELECT characterID FROM character_ WHERE characterID = 140000012 AND corpRole = 72057594037927809 AND title = 'Pilot \'Ace\'';

-- ! InventoryDB::SaveSkillQueue delete [expect=2]
DELETE FROM chrSkillQueue WHERE characterID = 140000001;

-- ! InventoryDB::SaveSkillQueue insert [expect=3]
INSERT INTO chrSkillQueue (characterID, orderIndex, typeID, level) VALUES (140000001, 0, 3301, 1),(140000001, 1, 3301, 2),(140000001, 2, 3327, 3);

-- ! ServiceDB::ProcessStringChange fragment in a corporation update [expect=1]
UPDATE corporation SET description = 'Keepers of the lanes', url = 'http://guild.example', taxRate = '0.150' WHERE corporationID = 1000044;

-- A player corporation gets an id from 98000000 up.
-- ! corporation insert [expect=1]
INSERT INTO corporation (corporationName, description, tickerName, url, taxRate, minimumJoinStanding, corporationType, hasPlayerPersonnelManager, sendCharTerminationMessage, creatorID, ceoID, stationID, raceID, allianceID, shares, memberCount, memberLimit, allowedMemberRaceIDs, graphicID, color1, color2, color3, shape1, shape2, shape3, typeface) VALUES ('Test Corp', '', 'TST', '', 0.100000, 0, 2, 0, 1, 140000012, 140000012, 60004420, 2, 0, 1000, 0, 10, 2, 0, 1, NULL, NULL, 2, NULL, NULL, NULL);

-- @ player corporation id [expect=1]
SELECT corporationID FROM corporation WHERE tickerName = 'TST' AND corporationID >= 98000000 AND deleted = 0 AND division1 IS NULL;

-- ! qaxStaticOwners REPLACE [expect=1]
REPLACE INTO qaxStaticOwners (ownerID, ownerName, typeID) VALUES (98000000, 'Test Corp', 2);

-- Character deletion, in its order; every table holds one row of the seed character.
-- ! InventoryDB::DeleteCharacter mail details [expect=1]
DELETE FROM qaxMailDetails  USING qaxMail, qaxMailDetails WHERE   qaxMail.messageID = qaxMailDetails.messageID  AND   (senderID = 140000001 OR channelID = 140000001);

-- ! InventoryDB::DeleteCharacter mail [expect=1]
DELETE FROM qaxMail WHERE (senderID = 140000001 OR channelID = 140000001);

-- ! InventoryDB::DeleteCharacter shares [expect=1]
DELETE FROM crpCharShares WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter bookmarks [expect=1]
DELETE FROM bookmarks WHERE ownerID = 140000001;

-- ! InventoryDB::DeleteCharacter market journal [expect=2]
DELETE FROM market_journal WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter market orders [expect=1]
DELETE FROM market_orders WHERE charID = 140000001;

-- ! InventoryDB::DeleteCharacter market transactions [expect=1]
DELETE FROM market_transactions WHERE clientID = 140000001;

-- ! InventoryDB::DeleteCharacter standings [expect=1]
DELETE FROM chrStandings WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter NPC standings [expect=1]
DELETE FROM chrNPCStandings WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter employment [expect=1]
DELETE FROM chrEmployment WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter skill queue [expect=3]
DELETE FROM chrSkillQueue WHERE characterID = 140000001;

-- @ InventoryDB::DeleteCharacter the corporation [expect=1]
SELECT corporationID FROM character_ WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter [expect=1]
DELETE FROM character_ WHERE characterID = 140000001;

-- ! InventoryDB::DeleteCharacter member count [expect=1]
UPDATE corporation SET memberCount = memberCount - 1 WHERE corporationID = 1000044 AND memberCount > 0;

-- ! CharacterDB::DeleteNotes notes [expect=1]
DELETE FROM chrNotes WHERE ownerID = 140000001;

-- ! CharacterDB::DeleteNotes owner notes [expect=2]
DELETE FROM chrOwnerNote WHERE ownerID = 140000001;
