-- Queries of the character area (CharacterDB, the certificate service) beyond those of the creation
-- tables above.

-- @ CharacterDB::GetCharPublicInfo3 [expect=1]
SELECT bounty, title, startDateTime, description, corporationID FROM character_ WHERE characterID = 140000001;

-- @ CharacterDB::GetCharacterAppearance [expect=1]
SELECT accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID, backgroundID, lightID, headRotation1, headRotation2, headRotation3, eyeRotation1, eyeRotation2, eyeRotation3, camPos1, camPos2, camPos3, morph1e, morph1n, morph1s, morph1w, morph2e, morph2n, morph2s, morph2w, morph3e, morph3n, morph3s, morph3w, morph4e, morph4n, morph4s, morph4w FROM character_ WHERE characterID = 140000001;

-- @ CharacterDB::GetAccountID [expect=1]
SELECT accountID FROM character_ WHERE characterID = 140000001;

-- @ CharacterDB::GetDescription [expect=1]
SELECT description FROM character_ WHERE characterID = 140000001;

-- @ CharacterDB::GetCharItems: skills, ship, module, cargo, starting items, clone, blueprint and its minerals, its items in space [expect=14]
SELECT itemID FROM entity WHERE ownerID = 140000001;

-- @ CharacterDB::GetCharClones [expect=1]
SELECT itemID FROM entity WHERE ownerID = 140000001 AND flag = 400;

-- @ CharacterDB::GetActiveCloneType [expect=1]
SELECT typeID FROM entity WHERE ownerID = 140000001 AND flag = 400 AND customInfo = 'active';

-- @ CharacterDB::GetNote [expect=1]
SELECT note FROM chrNotes WHERE ownerID = 140000001 AND itemID = 140000002;

-- @ CharacterDB::GetOwnerNoteLabels [expect=1]
SELECT noteID, label FROM chrOwnerNote WHERE ownerID = 140000001;

-- @ CharacterDB::GetOwnerNote [expect=1]
SELECT note FROM chrOwnerNote WHERE ownerID = 140000001 AND noteID = 1;

-- @ CertificateMgrDB::GetCertificateCategories [expect=1]
SELECT categoryID, categoryName, description, 0 AS dataID FROM crtCategories;

-- @ CertificateMgrDB::GetCertificateClasses [expect=1]
SELECT classID, className, description, 0 AS dataID FROM crtClasses;

-- @ CertificateMgrDB::GetAllShipCertificateRecommendations [expect=2]
SELECT shipTypeID, certificateID, recommendationLevel, recommendationID FROM crtRecommendations;

-- @ the starting item and clone types of creation exist [expect=3]
SELECT typeID FROM invTypes WHERE typeID IN (2046, 34, 164);

-- The note statements, on an item without a note of its own.
-- ! CharacterDB::SetNote [expect=1]
REPLACE INTO chrNotes (itemID, ownerID, note) VALUES (140000003, 140000001, 'It\'s spare');

-- ! CharacterDB::SetNote with an empty text [expect=1]
DELETE FROM chrNotes WHERE itemID = 140000003 AND ownerID = 140000001 LIMIT 1;

-- ! CharacterDB::AddOwnerNote [expect=1]
INSERT INTO chrOwnerNote (ownerID, label, note) VALUES (140000001, 'Trade', 'Buy low');

-- ! CharacterDB::EditOwnerNote [expect=1]
UPDATE chrOwnerNote SET label = 'Trading', note = 'Buy low, sell high' WHERE ownerID = 140000001 AND noteID = 2;
