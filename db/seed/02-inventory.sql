-- Item categories, groups, types, market groups, ship types, blueprints and materials.

INSERT INTO invCategories (categoryID, categoryName, description, iconID, published) VALUES
  (0,  'System Internal', 'Internal system items', NULL, 0),
  (1,  'Owner',       'Characters, corporations, factions and alliances', NULL, 0),
  (2,  'Celestial',   'Objects in space', NULL, 1),
  (3,  'Station',     'Stations and their services', NULL, 0),
  (4,  'Material',    'Raw and refined materials', 22, 1),
  (5,  'Personal',    'Clones and other personal items', 33, 1),
  (6,  'Ship',        'Space ships', NULL, 1),
  (7,  'Module',      'Fittings for ships', 67, 1),
  (8,  'Charge',      'Ammunition and charges', NULL, 1),
  (9,  'Blueprint',   'Manufacturing plans', 21, 1),
  (11, 'Non-player Craft', 'Ships flown by no player', NULL, 0),
  (16, 'Skill',       'Trainable skills', 33, 1),
  (25, 'Asteroid',    'Mineable rock', NULL, 1);

INSERT INTO invGroups (groupID, categoryID, groupName, description, useBasePrice, allowManufacture, allowRecycler,
                       anchored, anchorable, fittableNonSingleton, published) VALUES
  (0,   0,  'System Internal',           '', 0, 0, 0, 0, 0, 0, 0),
  (1,   1,  'Character',                 '', 0, 0, 0, 0, 0, 0, 0),
  (2,   1,  'Corporation',               '', 0, 0, 0, 0, 0, 0, 0),
  (19,  1,  'Faction',                   '', 0, 0, 0, 0, 0, 0, 0),
  (32,  1,  'Alliance',                  '', 0, 0, 0, 0, 0, 0, 0),
  (3,   2,  'Region',                    '', 0, 0, 0, 1, 0, 0, 0),
  (4,   2,  'Constellation',             '', 0, 0, 0, 1, 0, 0, 0),
  (5,   2,  'Solar System',              '', 0, 0, 0, 1, 0, 0, 0),
  (6,   2,  'Sun',                       '', 0, 0, 0, 1, 0, 0, 0),
  (7,   2,  'Planet',                    '', 0, 0, 0, 1, 0, 0, 0),
  (8,   2,  'Moon',                      '', 0, 0, 0, 1, 0, 0, 0),
  (9,   2,  'Asteroid Belt',             '', 0, 0, 0, 1, 0, 0, 0),
  (10,  2,  'Stargate',                  '', 0, 0, 0, 1, 0, 0, 0),
  (12,  2,  'Cargo Container',           '', 0, 0, 0, 0, 0, 0, 1),
  (15,  3,  'Station',                   '', 0, 0, 0, 1, 0, 0, 0),
  (16,  3,  'Station Facilities',        '', 0, 0, 0, 0, 0, 0, 0),
  (18,  4,  'Refined Metal',             '', 1, 0, 0, 0, 0, 0, 1),
  (23,  5,  'Clone',                     '', 1, 0, 0, 0, 0, 0, 1),
  (29,  6,  'Escape Pod',                '', 0, 0, 0, 0, 0, 0, 1),
  (237, 6,  'Starter Hull',              '', 0, 1, 1, 0, 0, 0, 1),
  (40,  7,  'Shield Restorer',           '', 0, 1, 1, 0, 0, 0, 1),
  (54,  7,  'Mining Beam',               '', 0, 1, 1, 0, 0, 0, 1),
  (55,  7,  'Kinetic Turret',            '', 0, 1, 1, 0, 0, 0, 1),
  (60,  7,  'Hull Reinforcer',           '', 0, 1, 1, 0, 0, 0, 1),
  (774, 7,  'Barrier Rig',               '', 0, 1, 1, 0, 0, 0, 1),
  (83,  8,  'Kinetic Rounds',            '', 0, 1, 1, 0, 0, 0, 1),
  (163, 9,  'Hull Reinforcer Blueprint', '', 0, 0, 0, 0, 0, 0, 1),
  (255, 16, 'Weapon Skills',             '', 1, 0, 0, 0, 0, 0, 1),
  (257, 16, 'Piloting Skills',           '', 1, 0, 0, 0, 0, 0, 1),
  (268, 16, 'Industrial Skills',         '', 1, 0, 0, 0, 0, 0, 1),
  (550, 11, 'Raider',                    '', 0, 0, 0, 0, 0, 0, 0),
  (450, 25, 'Drennite',                  '', 0, 0, 0, 0, 0, 0, 1);

INSERT INTO invMarketGroups (marketGroupID, parentGroupID, marketGroupName, description, graphicID, iconID, hasTypes) VALUES
  (1, NULL, 'Materials',       'Raw and refined materials', NULL, 22, 0),
  (2, 1,    'Minerals',        'Refined minerals',          NULL, 22, 1),
  (3, NULL, 'Ships',           'Hulls of every size',       NULL, NULL, 0),
  (4, 3,    'Starter Hulls',   'Small hulls for new pilots', NULL, NULL, 1),
  (5, NULL, 'Ship Equipment',  'Modules and fittings',      NULL, 67, 0),
  (6, 5,    'Hull Fittings',   'Low-slot hull modules',     NULL, 67, 1),
  (7, 5,    'Turrets',         'Weapons and mining beams',  NULL, 67, 1),
  (8, NULL, 'Blueprints',      'Manufacturing plans',       NULL, 21, 1),
  (9, NULL, 'Skills',          'Skill books',               NULL, 33, 1);

-- Columns: typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
-- raceID, basePrice, published, marketGroupID, graphicID, iconID.
INSERT INTO invTypes (typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
                      raceID, basePrice, published, marketGroupID, graphicID, iconID) VALUES
  (0,     0,   0,  'System Internal',          '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (2,     2,   1,  'Corporation',              '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (3,     3,   2,  'Region',                   '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (4,     4,   2,  'Constellation',            '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (5,     5,   2,  'Solar System',             '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (11,    7,   2,  'Temperate World',          'A planet with liquid water.', 6000000, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (13,    7,   2,  'Gas World',                'A gas giant.', 60000000, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (14,    8,   2,  'Moon',                     '', 1500000, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (15,    9,   2,  'Asteroid Belt',            '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (16,    10,  2,  'Stargate',                 'A gate to a neighbouring system.', 2500, 100000000000, 100000000, 0, 1, NULL, 0, 0, NULL, 1, NULL),
  (23,    12,  2,  'Cargo Container',          'A container for jettisoned cargo.', 300, 10000, 1000, 27500, 1, NULL, 0, 1, NULL, NULL, NULL),
  (27,    16,  3,  'Office',                   'A corporation office.', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (30,    19,  1,  'Faction',                  '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (34,    18,  4,  'Corundil',                 'The most common refined mineral.', 1, 0, 0.01, 0, 1, NULL, 2, 1, 2, NULL, 22),
  (35,    18,  4,  'Velmarite',                'A soft, grey mineral.', 1, 0, 0.01, 0, 1, NULL, 8, 1, 2, NULL, 22),
  (36,    18,  4,  'Ostrite',                  'A dense, dark mineral.', 1, 0, 0.01, 0, 1, NULL, 32, 1, 2, NULL, 22),
  (164,   23,  5,  'Standard Clone',           'The clone every pilot starts with.', 1, 0, 1, 0, 1, NULL, 0, 1, NULL, NULL, 33),
  (178,   83,  8,  'Light Slug',               'Ammunition for light autocannons.', 1, 0.01, 0.0025, 0, 100, NULL, 1, 1, NULL, NULL, NULL),
  (399,   40,  7,  'Light Shield Restorer',    'Restores shield strength.', 1, 0, 5, 0, 1, NULL, 4000, 1, 7, NULL, 67),
  (483,   54,  7,  'Mining Beam',              'Cuts ore from asteroids.', 1, 0, 5, 0, 1, NULL, 5000, 1, 7, NULL, 67),
  (484,   55,  7,  'Light Autocannon',         'A small rapid-fire turret.', 1, 500, 5, 0.5, 1, NULL, 3000, 1, 7, NULL, 67),
  (588,   237, 6,  'Skarn',                    'Halvari starter hull.', 30, 1100000, 27000, 125, 1, 2, 2500, 1, 4, 2, NULL),
  (596,   237, 6,  'Pellan',                   'Orsathi starter hull.', 30, 1150000, 27000, 135, 1, 4, 2500, 1, 4, 2, NULL),
  (601,   237, 6,  'Corvel',                   'Corveni starter hull.', 30, 1120000, 27000, 130, 1, 1, 2500, 1, 4, 2, NULL),
  (606,   237, 6,  'Dastra',                   'Deluan starter hull.', 30, 1130000, 27000, 140, 1, 8, 2500, 1, 4, 2, NULL),
  (670,   29,  6,  'Escape Pod',               'The pod a pilot flies when the ship is lost.', 20, 32000, 500, 0, 1, NULL, 0, 1, NULL, 2, NULL),
  (1230,  450, 25, 'Drennite',                 'Common ore holding corundil.', 1, 0, 0.1, 0, 100, NULL, 20, 1, NULL, NULL, NULL),
  (1373,  1,   1,  'Kithmar',                  '', 1, 0, 1, 0, 1, 1, 0, 0, NULL, NULL, NULL),
  (1374,  1,   1,  'Sorvek',                   '', 1, 0, 1, 0, 1, 2, 0, 0, NULL, NULL, NULL),
  (1376,  1,   1,  'Teluse',                   '', 1, 0, 1, 0, 1, 8, 0, 0, NULL, NULL, NULL),
  (1378,  1,   1,  'Anvari',                   '', 1, 0, 1, 0, 1, 4, 0, 0, NULL, NULL, NULL),
  (1529,  15,  3,  'Relay Station',            'A small orbital station.', 15000, 0, 0, 0, 1, NULL, 0, 0, NULL, 3, NULL),
  (1531,  15,  3,  'Harbor Station',           'A large orbital station.', 25000, 0, 0, 0, 1, NULL, 0, 0, NULL, 3, NULL),
  (2046,  60,  7,  'Hull Reinforcer',          'Strengthens the hull.', 1, 0, 5, 0, 1, NULL, 2000, 1, 6, NULL, 67),
  (2047,  163, 9,  'Hull Reinforcer Blueprint', 'Plans for a hull reinforcer.', 1, 0, 0.01, 0, 1, NULL, 20000, 1, 8, NULL, 21),
  (3300,  255, 16, 'Turret Handling',          'Operation of ship turrets.', 1, 0, 0.01, 0, 1, NULL, 20000, 1, 9, NULL, 33),
  (3301,  255, 16, 'Light Turrets',            'Operation of small turrets.', 1, 0, 0.01, 0, 1, NULL, 10000, 1, 9, NULL, 33),
  (3327,  257, 16, 'Hull Command',             'Piloting of starter hulls.', 1, 0, 0.01, 0, 1, NULL, 10000, 1, 9, NULL, 33),
  (3380,  268, 16, 'Fabrication',              'Manufacturing of items.', 1, 0, 0.01, 0, 1, NULL, 15000, 1, 9, NULL, 33),
  (3386,  268, 16, 'Ore Extraction',           'Operation of mining beams.', 1, 0, 0.01, 0, 1, NULL, 12000, 1, 9, NULL, 33),
  (3801,  6,   2,  'Pale Star',                'A small white star.', 300000000, 0, 0, 0, 1, NULL, 0, 0, NULL, 4, NULL),
  (3802,  6,   2,  'Amber Star',               'A yellow-orange star.', 450000000, 0, 0, 0, 1, NULL, 0, 0, NULL, 4, NULL),
  (16000, 550, 11, 'Raider Skiff',             'A light raiding craft.', 35, 1200000, 27000, 100, 1, NULL, 0, 0, NULL, 2, NULL),
  (16159, 32,  1,  'Alliance',                 '', 1, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (26000, 774, 7,  'Light Barrier Rig',        'Raises shield capacity.', 1, 0, 5, 0, 1, NULL, 50000, 1, 6, NULL, 67);

INSERT INTO invMetaGroups (metaGroupID, metaGroupName, description, iconID) VALUES
  (1, 'Standard', 'Mass-produced items.', NULL),
  (2, 'Advanced', 'Items of the second tier.', NULL);

INSERT INTO invMetaTypes (typeID, parentTypeID, metaGroupID) VALUES
  (2046, 2046, 1),
  (484,  484,  1);

INSERT INTO invFlags (flagID, flagName, orderID) VALUES
  (0,   'None',             0),
  (4,   'StationHangar',    1),
  (5,   'CargoHold',        2),
  (7,   'LearnedSkill',     3),
  (11,  'LowFitting1',      4),
  (19,  'MiddleFitting1',   5),
  (27,  'HighFitting1',     6),
  (56,  'PodInSpace',       7),
  (57,  'PilotSeat',        8),
  (61,  'SkillTraining',    9),
  (87,  'DroneHold',        10),
  (91,  'ShipInSpace',      11),
  (92,  'RigFitting1',      12),
  (400, 'CloneVault',       13);

INSERT INTO invContrabandTypes (factionID, typeID, standingLoss, confiscateMinSec, fineByValue, attackMinSec) VALUES
  (500003, 36, 0.01, 0.5, 1.5, 0.9);

INSERT INTO shipTypes (shipTypeID, weaponTypeID, miningTypeID, skillTypeID) VALUES
  (588,   484, 483, 3327),
  (596,   484, 483, 3327),
  (601,   484, 483, 3327),
  (606,   484, 483, 3327),
  (670,   NULL, NULL, NULL),
  (16000, 484, NULL, NULL);

-- One blueprint: the hull reinforcer, built from two minerals with one skill.
INSERT INTO invBlueprintTypes (blueprintTypeID, parentBlueprintTypeID, productTypeID, productionTime, techLevel,
                               researchProductivityTime, researchMaterialTime, researchCopyTime, researchTechTime,
                               productivityModifier, materialModifier, wasteFactor, chanceOfReverseEngineering,
                               maxProductionLimit) VALUES
  (2047, NULL, 2046, 600, 1, 3000, 3000, 1200, 0, 120, 5, 10, 0, 100);

INSERT INTO typeActivityMaterials (typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle) VALUES
  (2047, 1, 34,   300, 1, 1),
  (2047, 1, 35,   50,  1, 1),
  (2047, 1, 3380, 1,   0, 0);

-- What ore and items reprocess into.
INSERT INTO invTypeMaterials (typeID, materialTypeID, quantity) VALUES
  (1230, 34,  400),
  (1230, 35,  20),
  (2046, 34,  250),
  (2046, 35,  40);

INSERT INTO graphics (graphicID, graphicFile, graphicName, description, obsolete, graphicType, collidable, explosionID) VALUES
  (1, 'qax:/models/gate/stargate.gr2',       'Stargate',      '', 0, 'model', 1, NULL),
  (2, 'qax:/models/ship/starter.gr2',        'Starter hull',  '', 0, 'model', 1, 3),
  (3, 'qax:/models/station/relay.gr2',       'Relay station', '', 0, 'model', 1, NULL),
  (4, 'qax:/models/star/star.gr2',           'Star',          '', 0, 'model', 0, NULL);

INSERT INTO qaxGraphics (graphicID, url3D, urlWeb, icon, urlSound, explosionID) VALUES
  (1, 'qax:/models/gate/stargate.gr2', '', '', '', NULL),
  (2, 'qax:/models/ship/starter.gr2',  '', '', '', 3),
  (3, 'qax:/models/station/relay.gr2', '', '', '', NULL),
  (4, 'qax:/models/star/star.gr2',     '', '', '', NULL);

INSERT INTO icons (iconID, iconFile, description, obsolete, iconType) VALUES
  (21, 'qax:/icons/blueprint.png', 'Blueprint', 0, 'item'),
  (22, 'qax:/icons/mineral.png',   'Mineral',   0, 'item'),
  (33, 'qax:/icons/skill.png',     'Skill',     0, 'item'),
  (67, 'qax:/icons/module.png',    'Module',    0, 'item');

INSERT INTO sounds (soundID, soundFile, description, obsolete) VALUES
  (1, 'qax:/sounds/gate_jump.wav', 'Gate jump', 0);
