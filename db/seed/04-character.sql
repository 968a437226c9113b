-- Races, bloodlines, ancestries, schools, careers and specialities with their skills; factions,
-- NPC corporations (their corporation rows are in 07-owners.sql) and agents; appearance options.

INSERT INTO chrRaces (raceID, raceName, description, iconID, shortDescription) VALUES
  (1, 'Corveni', 'Disciplined shipwrights of the inner worlds.',  NULL, 'Shipwrights'),
  (2, 'Halvari', 'Hardy miners of the outer belts.',             NULL, 'Miners'),
  (4, 'Orsathi', 'Traders bound by ancient houses.',             NULL, 'Traders'),
  (8, 'Deluan',  'Inventive engineers of the free cities.',      NULL, 'Engineers');

INSERT INTO chrBloodlines (bloodlineID, bloodlineName, raceID, description, maleDescription, femaleDescription,
                           shipTypeID, corporationID, perception, willpower, charisma, memory, intelligence, iconID,
                           shortDescription, shortMaleDescription, shortFemaleDescription) VALUES
  (1, 'Kithmar', 1, 'Dock-born families of Aldermoor.', 'Kithmar men.', 'Kithmar women.',
   601, 1000044, 8, 7, 5, 6, 9, NULL, 'Dock-born', 'Dock-born men', 'Dock-born women'),
  (2, 'Sorvek',  2, 'Clans of the belt stations.', 'Sorvek men.', 'Sorvek women.',
   588, 1000045, 9, 8, 5, 7, 6, NULL, 'Belt clans', 'Belt clan men', 'Belt clan women'),
  (3, 'Anvari',  4, 'Old merchant lineages.', 'Anvari men.', 'Anvari women.',
   596, 1000046, 6, 8, 9, 6, 6, NULL, 'Merchants', 'Merchant men', 'Merchant women'),
  (4, 'Teluse',  8, 'City-born tinkerers.', 'Teluse men.', 'Teluse women.',
   606, 1000047, 7, 6, 7, 8, 7, NULL, 'Tinkerers', 'Tinkerer men', 'Tinkerer women');

INSERT INTO bloodlineTypes (bloodlineID, typeID) VALUES
  (1, 1373),
  (2, 1374),
  (3, 1378),
  (4, 1376);

INSERT INTO bloodlineNames (nameID, bloodlineID, lastName) VALUES
  (1, 1, 'Voss'),
  (2, 1, 'Harrow'),
  (3, 2, 'Dunmore'),
  (4, 3, 'Oshane'),
  (5, 4, 'Arrand');

INSERT INTO chrAncestries (ancestryID, ancestryName, bloodlineID, description, perception, willpower, charisma,
                           memory, intelligence, iconID, shortDescription) VALUES
  (1, 'Dockhands',      1, 'Raised among the cranes of the orbital docks.', 1, 1, 0, 1, 1, NULL, 'Dockhands'),
  (2, 'Belt Runners',   2, 'Raised on ore haulers.',                         2, 1, 0, 1, 0, NULL, 'Belt runners'),
  (3, 'House Servants', 3, 'Raised in the great trading houses.',            0, 1, 2, 1, 0, NULL, 'House servants'),
  (4, 'Workshop Kin',   4, 'Raised in the city workshops.',                  1, 0, 0, 1, 2, NULL, 'Workshop kin');

INSERT INTO chrAttributes (attributeID, attributeName, description, iconID, shortDescription, notes) VALUES
  (164, 'Charisma',     'Ease with people.',        NULL, 'Charisma',     ''),
  (165, 'Intelligence', 'Ability to learn.',        NULL, 'Intelligence', ''),
  (166, 'Memory',       'Ability to remember.',     NULL, 'Memory',       ''),
  (167, 'Perception',   'Awareness and focus.',     NULL, 'Perception',   ''),
  (168, 'Willpower',    'Strength of mind.',        NULL, 'Willpower',    '');

INSERT INTO chrSchools (raceID, schoolID, schoolName, description, graphicID, corporationID, agentID, newAgentID, iconID) VALUES
  (1, 11, 'Aldermoor Flight Academy', 'Pilots of the navigation guild.', NULL, 1000044, 3008001, 3008001, NULL),
  (2, 12, 'Brask Mining School',      'Miners of the ore collective.',   NULL, 1000045, 3008002, 3008002, NULL),
  (4, 13, 'House Trading College',    'Brokers of the merchant house.',  NULL, 1000046, NULL, NULL, NULL),
  (8, 14, 'Deluan Works Institute',   'Engineers of the works.',         NULL, 1000047, NULL, NULL, NULL);

INSERT INTO careers (raceID, careerID, careerName, description, shortDescription, graphicID, schoolID, iconID) VALUES
  (1, 11, 'Pilot',      'Flies and fights.',      'Pilot',      NULL, 11, NULL),
  (2, 12, 'Prospector', 'Finds and mines ore.',   'Prospector', NULL, 12, NULL),
  (4, 13, 'Trader',     'Buys and sells.',        'Trader',     NULL, 13, NULL),
  (8, 14, 'Engineer',   'Builds ships and gear.', 'Engineer',   NULL, 14, NULL);

INSERT INTO specialities (careerID, specialityID, specialityName, description, shortDescription, graphicID, iconID) VALUES
  (11, 11, 'Gunner',     'Turret specialist.',    'Gunner',     NULL, NULL),
  (12, 12, 'Driller',    'Mining specialist.',    'Driller',    NULL, NULL),
  (13, 13, 'Broker',     'Market specialist.',    'Broker',     NULL, NULL),
  (14, 14, 'Fabricator', 'Industry specialist.',  'Fabricator', NULL, NULL);

-- Race 8 lists skill 3300 twice: rows of one skill add up at creation.
INSERT INTO raceSkills (raceID, skillTypeID, levels) VALUES
  (1, 3327, 2),
  (1, 3300, 1),
  (2, 3327, 2),
  (2, 3386, 2),
  (4, 3327, 2),
  (4, 3380, 1),
  (8, 3327, 2),
  (8, 3300, 1),
  (8, 3300, 1);

INSERT INTO careerSkills (careerID, skillTypeID, levels) VALUES
  (11, 3301, 1),
  (12, 3386, 1),
  (13, 3380, 1),
  (14, 3380, 2);

INSERT INTO specialitySkills (specialityID, skillTypeID, levels) VALUES
  (11, 3301, 2),
  (12, 3386, 3),
  (13, 3380, 2),
  (14, 3380, 3);

INSERT INTO chrFactions (factionID, factionName, description, raceIDs, solarSystemID, corporationID, sizeFactor,
                         stationCount, stationSystemCount, militiaCorporationID, iconID) VALUES
  (500001, 'Corveni Directorate', 'The government of the Corveni.', 1, 30001407, 1000044, 5, 1, 1, NULL, NULL),
  (500002, 'Halvari Compact',     'The union of the Halvari clans.', 2, 30001408, 1000045, 4, 1, 1, 1000045, NULL),
  (500003, 'Orsathi Throne',      'The court of the Orsathi houses.', 4, 30001409, 1000046, 4, 1, 1, NULL, NULL),
  (500004, 'Deluan League',       'The league of the Deluan cities.', 8, 30001409, 1000047, 3, 0, 0, NULL, NULL);

INSERT INTO factionRaces (factionID, raceID) VALUES
  (500001, 1),
  (500002, 2),
  (500003, 4),
  (500004, 8);

INSERT INTO crpNPCCorporations (corporationID, size, extent, solarSystemID, investorID1, investorShares1, friendID,
                                enemyID, publicShares, initialPrice, minSecurity, scattered, fringe, corridor, hub,
                                border, factionID, sizeFactor, stationCount, stationSystemCount) VALUES
  (1000044, 'M', 'R', 30001407, NULL, NULL, 1000045, NULL, 1000000, 100, 0.5, 0, 0, 1, 1, 0, 500001, 5, 1, 1),
  (1000045, 'S', 'L', 30001408, NULL, NULL, 1000044, NULL, 500000,  80,  0.4, 0, 0, 1, 0, 1, 500002, 4, 1, 1),
  (1000046, 'M', 'C', 30001409, NULL, NULL, NULL, 1000047, 800000,  90,  0.2, 0, 1, 0, 0, 1, 500003, 4, 1, 1),
  (1000047, 'S', 'L', 30001409, 1000046, 10, NULL, 1000046, 300000, 60, 0.2, 1, 1, 0, 0, 1, 500004, 3, 0, 0);

INSERT INTO agtAgents (agentID, agentTypeID, divisionID, level, quality, corporationID) VALUES
  (3008001, 2, 22, 1, 0, 1000044),
  (3008002, 2, 24, 1, 5, 1000045);

-- Appearance options: one of each for every table the creation screen reads.
INSERT INTO chrAccessories (accessoryID, accessoryName) VALUES (1, 'Plain Earring');
INSERT INTO chrBackgrounds (backgroundID, backgroundName) VALUES (1, 'Hangar Deck');
INSERT INTO chrBeards (beardID, beardName) VALUES (1, 'Short Beard');
INSERT INTO chrCostumes (costumeID, costumeName) VALUES (1, 'Flight Suit');
INSERT INTO chrDecos (decoID, decoName) VALUES (1, 'Brow Mark');
INSERT INTO chrEyebrows (eyebrowsID, eyebrowsName) VALUES (1, 'Straight Brows');
INSERT INTO chrEyes (eyesID, eyesName) VALUES (1, 'Grey Eyes');
INSERT INTO chrHairs (hairID, hairName) VALUES (1, 'Cropped Hair');
INSERT INTO chrLights (lightID, lightName) VALUES (1, 'Soft Light');
INSERT INTO chrLipsticks (lipstickID, lipstickName) VALUES (1, 'Pale Lipstick');
INSERT INTO chrMakeups (makeupID, makeupName) VALUES (1, 'Light Makeup');
INSERT INTO chrSkins (skinID, skinName) VALUES (1, 'Fair Skin');

INSERT INTO chrBLAccessories (bloodlineID, gender, accessoryID) VALUES (1, 0, 1), (1, 1, 1);
INSERT INTO chrBLBackgrounds (backgroundID, backgroundName) VALUES (1, 'Hangar Deck');
INSERT INTO chrBLBeards (bloodlineID, gender, beardID) VALUES (1, 1, 1);
INSERT INTO chrBLCostumes (bloodlineID, gender, costumeID) VALUES (1, 0, 1), (1, 1, 1);
INSERT INTO chrBLDecos (bloodlineID, gender, decoID) VALUES (1, 0, 1);
INSERT INTO chrBLEyebrows (bloodlineID, gender, eyebrowsID) VALUES (1, 0, 1), (1, 1, 1);
INSERT INTO chrBLEyes (bloodlineID, gender, eyesID) VALUES (1, 0, 1), (1, 1, 1);
INSERT INTO chrBLHairs (bloodlineID, gender, hairID) VALUES (1, 0, 1), (1, 1, 1);
INSERT INTO chrBLLights (lightID, lightName) VALUES (1, 'Soft Light');
INSERT INTO chrBLLipsticks (bloodlineID, gender, lipstickID) VALUES (1, 0, 1);
INSERT INTO chrBLMakeups (bloodlineID, gender, makeupID) VALUES (1, 0, 1);
INSERT INTO chrBLSkins (bloodlineID, gender, skinID) VALUES (1, 0, 1), (1, 1, 1);

INSERT INTO crtCertificates (certificateID, categoryID, classID, grade, iconID, corpID, description) VALUES
  (1, 1, 1, 1, NULL, 1000044, 'Basic starter hull handling.');
