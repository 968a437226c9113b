-- Item rows of the static owners (factions, NPC corporations, NPC characters, the alliance) and of the
-- solar systems, and the corporation rows of the NPC corporations. The owners have no location: whatever
-- lies in a solar system is loaded as an object in space, whatever lies in a station is station content.

INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo) VALUES
  (500001,   'Corveni Directorate',        30,    1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (500002,   'Halvari Compact',            30,    1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (500003,   'Orsathi Throne',             30,    1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (500004,   'Deluan League',              30,    1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (1000044,  'Brannholt Navigation Guild', 2,     1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (1000045,  'Halvari Ore Collective',     2,     1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (1000046,  'Orsathi Merchant House',     2,     1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (1000047,  'Deluan Works',               2,     1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3004001,  'Varo Kettle',                1373,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3004002,  'Ilsa Dunmore',               1374,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3004349,  'Mirek Oshane',               1378,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3004004,  'Tove Arrand',                1376,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3008001,  'Pell Harrow',                1373,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (3008002,  'Dara Quill',                 1374,  1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL),
  (30001407, 'Aldermoor',                  5,     500001, 20000206, 0, 0, 1, 1, 0, 0, 0, NULL),
  (30001408, 'Brask',                      5,     500001, 20000206, 0, 0, 1, 1, 0, 0, 0, NULL),
  (30001409, 'Cindral',                    5,     1,      20000207, 0, 0, 1, 1, 0, 0, 0, NULL),
  (99000001, 'Ember Accord',               16159, 1,      NULL,     0, 0, 1, 1, 0, 0, 0, NULL);

INSERT INTO corporation (corporationID, corporationName, description, tickerName, url, taxRate, minimumJoinStanding,
                         corporationType, hasPlayerPersonnelManager, sendCharTerminationMessage, creatorID, ceoID,
                         stationID, raceID, allianceID, shares, memberCount, memberLimit, allowedMemberRaceIDs,
                         graphicID, shape1, shape2, shape3, color1, color2, color3, typeface, deleted, balance) VALUES
  (1000044, 'Brannholt Navigation Guild', 'Keepers of the Aldermoor lanes.', 'BNG', '', 0.1, 0, 1, 0, 1,
   3004001, 3004001, 60004420, 1, NULL, 1000000, 0, 0, 1, 0, 415, NULL, NULL, 674, NULL, NULL, NULL, 0, 1000000),
  (1000045, 'Halvari Ore Collective', 'Miners of the Brask belts.', 'HOC', '', 0.1, 0, 1, 0, 1,
   3004002, 3004002, 60004421, 2, NULL, 500000, 0, 0, 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 500000),
  (1000046, 'Orsathi Merchant House', 'Traders of the Cindral markets.', 'OMH', '', 0.1, 0, 1, 0, 1,
   3004349, 3004349, 60004422, 4, NULL, 800000, 0, 0, 4, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 800000),
  (1000047, 'Deluan Works', 'Builders of hulls and fittings.', 'DLW', '', 0.1, 0, 1, 0, 1,
   3004004, 3004004, 60004422, 8, NULL, 300000, 0, 0, 8, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 300000);
