-- Constants, languages and texts, owner names, wallet and bill labels, industry activities, mail types.

INSERT INTO qaxConstants (constantID, constantValue) VALUES
  ('corporationStartupCost', 1599800),
  ('corpLogoChangeCost',     100);

INSERT INTO languages (languageID, languageName, translatedLanguageName) VALUES
  ('EN', 'English', 'English'),
  ('DE', 'German',  'Deutsch');

INSERT INTO intro (langID, textgroup, textLabel, text) VALUES
  ('EN', 1, 'welcome',   'Welcome to Brannholt Reach, pilot.'),
  ('EN', 1, 'undock',    'Undock to leave the station.'),
  ('DE', 1, 'welcome',   'Willkommen in Brannholt Reach, Pilot.'),
  ('EN', 2, 'tip_cargo', 'Drag items into your cargo hold to take them along.');

-- Owners that are not player characters: the system owner 1, factions, NPC corporations,
-- NPC characters and the alliance.
INSERT INTO qaxStaticOwners (ownerID, ownerName, typeID) VALUES
  (1,        'QAX System',                 0),
  (500001,   'Corveni Directorate',        30),
  (500002,   'Halvari Compact',            30),
  (500003,   'Orsathi Throne',             30),
  (500004,   'Deluan League',              30),
  (1000044,  'Brannholt Navigation Guild', 2),
  (1000045,  'Halvari Ore Collective',     2),
  (1000046,  'Orsathi Merchant House',     2),
  (1000047,  'Deluan Works',               2),
  (3004001,  'Varo Kettle',                1373),
  (3004002,  'Ilsa Dunmore',               1374),
  (3004349,  'Mirek Oshane',               1378),
  (3004004,  'Tove Arrand',                1376),
  (3008001,  'Pell Harrow',                1373),
  (3008002,  'Dara Quill',                 1374),
  (99000001, 'Ember Accord',               16159);

INSERT INTO alliance_ShortNames (allianceID, shortName) VALUES
  (99000001, 'EMBR');

INSERT INTO ownerIcons (ownerID, iconID) VALUES
  (1000044, 67);

INSERT INTO billTypes (billTypeID, billTypeName, description) VALUES
  (1, 'Trade Penalty',   'Fine for breaking market rules.'),
  (2, 'Office Lease',    'Rent of a station office.'),
  (3, 'Alliance Upkeep', 'Upkeep of an alliance.');

INSERT INTO market_refTypes (refTypeID, refTypeText, description) VALUES
  (1,  'Direct Trade',           'Trade between two pilots'),
  (2,  'Market Trade',           'Buying or selling on the market'),
  (10, 'Gift',                   'Money given to another pilot or a corporation'),
  (13, 'Office Lease',           'Rent of a corporation office'),
  (37, 'Corporation Withdrawal', 'Money taken from a corporation wallet'),
  (39, 'Corporation Founding',   'Cost of founding a corporation'),
  (40, 'Corporation Logo',       'Cost of a new corporation logo'),
  (85, 'Raider Bounty',          'Reward for destroying a raider');

INSERT INTO market_keyMap (accountKey, accountType, accountName, description) VALUES
  (1000, 'Wallet', 'cash',  'Main wallet'),
  (1001, 'Wallet', 'cash2', 'Second wallet division'),
  (1002, 'Wallet', 'cash3', 'Third wallet division');

INSERT INTO ramActivities (activityID, activityName, iconNo, description, published) VALUES
  (0, 'None',        NULL, 'No activity', 0),
  (1, 'Production',  NULL, 'Building items from blueprints', 1),
  (3, 'Speed Study', NULL, 'Shortening production time', 1),
  (4, 'Waste Study', NULL, 'Lowering material waste', 1),
  (5, 'Duplication', NULL, 'Copying blueprints', 1);

INSERT INTO ramAssemblyLineTypes (assemblyLineTypeID, assemblyLineTypeName, description, baseTimeMultiplier,
                                  baseMaterialMultiplier, volume, activityID, minCostPerHour) VALUES
  (10, 'Fittings Line',   'Builds modules and charges.', 1, 1, 1000000, 1, NULL),
  (11, 'Small Hull Line', 'Builds small hulls.',         1, 1, 5000000, 1, NULL);

INSERT INTO ramAssemblyLineTypeDetailPerCategory (assemblyLineTypeID, categoryID, timeMultiplier, materialMultiplier) VALUES
  (10, 7, 1, 1),
  (11, 6, 1, 1);

INSERT INTO ramAssemblyLineTypeDetailPerGroup (assemblyLineTypeID, groupID, timeMultiplier, materialMultiplier) VALUES
  (10, 60, 0.9, 1);

INSERT INTO ramCompletedStatuses (completedStatusID, completedStatusName, description) VALUES
  (0, 'Running',     'The job is running'),
  (1, 'Handed Over', 'The job was delivered'),
  (2, 'Cancelled',   'The job was cancelled');

INSERT INTO overviewDefaults (dataID, overviewID, overviewName, overviewShortName) VALUES
  (0, 1, 'Default', 'Def');

INSERT INTO overviewDefaultGroups (overviewID, groupID) VALUES
  (1, 10),
  (1, 15),
  (1, 237);

INSERT INTO qaxMailMimeType (mimeTypeID, mimeType, `binary`) VALUES
  (1, 'text/plain', 0);
