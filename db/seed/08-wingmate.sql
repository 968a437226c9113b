-- A second player account, "wingmate" (password tester123, stored as its hash only), so that two
-- players can be in the game at once: one account has one live session. Its character Tamsin Vael
-- is docked beside Arlen Voss in station 60004420 as character creation leaves a Corveni pilot:
-- inside a starter ship, with a clone and the race's two skills.
INSERT INTO account (accountID, accountName, password, hash, role, online, banned, logonCount, lastLogin) VALUES
  (4, 'wingmate', '', UNHEX('809ea7b5f2a9cf5f8f66b74c32819b1c2a53f2ac'), 4611686018427387904, 0, 0, 0, NULL);

INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo) VALUES
  (140000020, 'Tamsin Vael',         1373, 1,         140000021, 57,  0, 1, 1, 0, 0, 0, ''),
  (140000021, 'Tamsin Vael''s Ship', 601,  140000020, 60004420,  4,   0, 1, 1, 0, 0, 0, ''),
  (140000022, 'Standard Clone',      164,  140000020, 60004420,  400, 0, 0, 1, 0, 0, 0, 'active'),
  (140000023, 'Hull Command',        3327, 140000020, 140000020, 7,   0, 1, 1, 0, 0, 0, ''),
  (140000024, 'Turret Handling',     3300, 140000020, 140000020, 7,   0, 1, 1, 0, 0, 0, '');

INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES
  -- character: bloodline base plus ancestry bonuses
  (140000020, 164, 5, NULL), (140000020, 165, 10, NULL), (140000020, 166, 7, NULL),
  (140000020, 167, 9, NULL), (140000020, 168, 8, NULL),
  -- skills: level and skill points
  (140000023, 280, 2, NULL), (140000023, 276, NULL, 2829),
  (140000024, 280, 1, NULL), (140000024, 276, NULL, 250),
  -- ship: values set when a ship is spawned
  (140000021, 2, 1, NULL), (140000021, 264, NULL, 300), (140000021, 266, NULL, 0), (140000021, 18, NULL, 210);

-- Its character row is Arlen Voss's (08-tester.sql: the same race, career and station) but its own.
CREATE TEMPORARY TABLE wingmate SELECT * FROM character_ WHERE characterID = 140000001;
UPDATE wingmate SET characterID = 140000020, accountID = 4, description = 'A freight runner of the Aldermoor lanes.',
                    gender = 0, beardID = NULL;
INSERT INTO character_ SELECT * FROM wingmate;
DROP TEMPORARY TABLE wingmate;

INSERT INTO chrEmployment VALUES (140000020, 1000044, 133485408000000000, 0);
UPDATE corporation SET memberCount = memberCount + 1 WHERE corporationID = 1000044;
