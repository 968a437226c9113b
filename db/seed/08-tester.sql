-- One player character of the account "tester", docked in station 60004420 as character creation leaves
-- it: inside its starter ship, with the starting items, clone, skills and a blueprint; and one row in
-- each table that a character deletion empties. File times: 133485408000000000 is 2024-01-01 00:00 UTC.

INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo) VALUES
  (140000001, 'Arlen Voss',                1373, 1,         140000002, 57,  0, 1, 1,   0, 0, 0, ''),
  (140000002, 'Arlen Voss''s Ship',        601,  140000001, 60004420,  4,   0, 1, 1,   0, 0, 0, ''),
  (140000003, 'Hull Reinforcer',           2046, 140000001, 60004420,  4,   0, 0, 1,   0, 0, 0, ''),
  (140000004, 'Corundil',                  34,   140000001, 60004420,  4,   0, 0, 1,   0, 0, 0, ''),
  (140000005, 'Standard Clone',            164,  140000001, 60004420,  400, 0, 0, 1,   0, 0, 0, 'active'),
  (140000006, 'Hull Command',              3327, 140000001, 140000001, 7,   0, 1, 1,   0, 0, 0, ''),
  (140000007, 'Turret Handling',           3300, 140000001, 140000001, 7,   0, 1, 1,   0, 0, 0, ''),
  (140000008, 'Hull Reinforcer Blueprint', 2047, 140000001, 60004420,  4,   0, 1, 1,   0, 0, 0, ''),
  (140000009, 'Light Autocannon',          484,  140000001, 140000002, 27,  0, 1, 1,   0, 0, 0, ''),
  (140000010, 'Drennite',                  1230, 140000001, 140000002, 5,   0, 0, 500, 0, 0, 0, '');

INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES
  -- character: bloodline base plus ancestry bonuses
  (140000001, 164, 5, NULL), (140000001, 165, 10, NULL), (140000001, 166, 7, NULL),
  (140000001, 167, 9, NULL), (140000001, 168, 8, NULL),
  -- skills: level and skill points
  (140000006, 280, 2, NULL), (140000006, 276, NULL, 2829),
  (140000007, 280, 1, NULL), (140000007, 276, NULL, 250),
  -- ship: values set when a ship is spawned
  (140000002, 2, 1, NULL), (140000002, 264, NULL, 300), (140000002, 266, NULL, 0), (140000002, 18, NULL, 210),
  -- fitted module online
  (140000009, 2, 1, NULL);

INSERT INTO invBlueprints (blueprintID, copy, materialLevel, productivityLevel, licensedProductionRunsRemaining) VALUES
  (140000008, 0, 0, 0, -1);

INSERT INTO character_ (characterID, accountID, title, description, bounty, balance, securityRating, petitionMessage,
                        logonMinutes, corporationID, corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther,
                        corporationDateTime, startDateTime, createDateTime, ancestryID, careerID, schoolID,
                        careerSpecialityID, gender, stationID, solarSystemID, constellationID, regionID, online,
                        accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID,
                        skinID, backgroundID, lightID, headRotation1, headRotation2, headRotation3,
                        eyeRotation1, eyeRotation2, eyeRotation3, camPos1, camPos2, camPos3,
                        morph1e, morph1n, morph1s, morph1w) VALUES
  (140000001, 1, 'No Title', 'A pilot of the navigation guild.', 0, 5000000, 0, 'No petition',
   0, 1000044, 0, 0, 0, 0, 0,
   133485408000000000, 133485408000000000, 133485408000000000, 1, 11, 11,
   11, 1, 60004420, 30001407, 20000206, 10000016, 0,
   NULL, 1, 1, NULL, 1, 1, 1, NULL, NULL,
   1, 1, 1, 0, 0, 0,
   0, 0, 0, 0, 0, 0,
   NULL, 0.5, NULL, NULL);

INSERT INTO chrEmployment VALUES (140000001, 1000044, 133485408000000000, 0);
UPDATE corporation SET memberCount = memberCount + 1 WHERE corporationID = 1000044;

INSERT INTO chrSkillQueue (characterID, orderIndex, typeID, level) VALUES
  (140000001, 0, 3301, 1),
  (140000001, 1, 3327, 3);

INSERT INTO market_journal (characterID, refID, transDate, refTypeID, ownerID1, ownerID2, argID1, accountID, accountKey,
                            amount, balance, reason) VALUES
  (140000001, 1, 133485408000000000, 10, 1000044, 140000001, 'unknown', 1, 1000, 5000, 5000000, 'Welcome to the guild');

INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, `range`, bid, price, volEntered, volRemaining,
                           issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID, escrow,
                           jumps) VALUES
  (1, 34, 140000001, 10000016, 60004420, 0, 0, 2.5, 100, 100, 133485408000000000, 1, 1, 0, 1, 90, 0, 30001407, 0, 1);

INSERT INTO market_transactions (transactionID, transactionDateTime, typeID, quantity, price, transactionType, clientID,
                                 regionID, stationID, corpTransaction) VALUES
  (1, 133485408000000000, 35, 10, 8, 1, 140000001, 10000016, 60004420, 0);

INSERT INTO chrStandings (characterID, toID, standing) VALUES
  (140000001, 1000045, -0.5);

INSERT INTO chrNPCStandings (characterID, fromID, standing) VALUES
  (140000001, 1000044, 0.5);

INSERT INTO crpCharShares (characterID, corporationID, shares) VALUES
  (140000001, 1000044, 10);

INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID) VALUES
  (0, 140000001, 40088002, 11, 0, 'Home planet', 133485408000000000, 120000000000, 0, 30000000000, 30001407);

INSERT INTO qaxMail (messageID, channelID, senderID, subject, created, `read`) VALUES
  (1, 140000001, 3004001, 'Welcome aboard', 133485408000000000, 0);

INSERT INTO qaxMailDetails (messageID, mimeTypeID, attachment) VALUES
  (1, 1, 'Fly safe, and mind the lanes to Brask.');
