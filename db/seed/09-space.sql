-- Items lying in space: one of each kind a booted solar system makes an entity of, all in Aldermoor
-- (30001407), with the categories, groups, types and attributes they need. The map objects themselves
-- (star, planets, moon, belt, stargate, station) come from mapDenormalize and staStations.

INSERT INTO invCategories (categoryID, categoryName, description, iconID, published) VALUES
  (22, 'Deployable', 'Items a pilot anchors in space', NULL, 1),
  (23, 'Starbase',   'Anchored starbase structures',   NULL, 1);

INSERT INTO invGroups (groupID, categoryID, groupName, description, useBasePrice, allowManufacture, allowRecycler,
                       anchored, anchorable, fittableNonSingleton, published) VALUES
  (186, 2,  'Wreck',                   '', 0, 0, 0, 0, 0, 0, 0),
  (226, 2,  'Large Collidable Object', '', 0, 0, 0, 1, 0, 0, 0),
  (306, 11, 'Spawn Container',         '', 0, 0, 0, 0, 0, 0, 0),
  (361, 22, 'Mobile Warp Disruptor',   '', 0, 1, 0, 0, 1, 0, 1),
  (365, 23, 'Control Tower',           '', 0, 1, 0, 0, 1, 0, 1);

INSERT INTO invTypes (typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
                      raceID, basePrice, published, marketGroupID, graphicID, iconID) VALUES
  (26,    186, 2,  'Frigate Wreck',          'What is left of a small ship.', 40, 10000, 0, 300, 1, NULL, 0, 0, NULL, NULL, NULL),
  (12100, 226, 2,  'Derelict Habitat Ring',  'A ring station long abandoned.', 9000, 0, 0, 0, 1, NULL, 0, 0, NULL, NULL, NULL),
  (12200, 306, 11, 'Abandoned Supply Cache', 'A sealed cache left by raiders.', 200, 50000, 1000, 1000, 1, NULL, 0, 0, NULL, NULL, NULL),
  (12300, 361, 22, 'Warp Disruption Beacon', 'Keeps ships from warping away.', 100, 10000, 195, 0, 1, NULL, 500000, 1, NULL, NULL, NULL),
  (12400, 365, 23, 'Small Control Tower',    'The heart of a small starbase.', 5000, 200000000, 2000, 140000, 1, NULL, 40000000, 1, NULL, NULL, NULL);

INSERT INTO dgmAttributeTypes (attributeID, attributeName, attributeCategory, description, defaultValue, published,
                               unitID, displayName, stackable, highIsGood) VALUES
  (771,  'ammoCapacity',      1, 'Ammunition storage', 0, 1, 9, 'Ammo storage',      1, 1),
  (1233, 'capacitySecondary', 1, 'Secondary storage',  0, 1, 9, 'Secondary storage', 1, 1);

INSERT INTO dgmTypeAttributes (typeID, attributeID, valueInt, valueFloat) VALUES
  (26,    9,    NULL, 500),
  (12200, 9,    NULL, 2000),
  (12300, 9,    NULL, 1000), (12300, 263, NULL, 1000), (12300, 265, NULL, 500),
  (12400, 9,    NULL, 50000), (12400, 263, NULL, 1500000), (12400, 265, NULL, 500000),
  (12400, 38,   NULL, 140000), (12400, 771, NULL, 10000), (12400, 1233, NULL, 40000);

-- Near the station 60004420 (120010000000, 0, 30005000000): a jettisoned container with ore inside, a
-- wreck, a supply cache, a beacon and a control tower. Far from it, in a bubble of their own: a derelict
-- ring and a raider hulk (an entity-category item that keeps its stored radius).
INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo) VALUES
  (140000100, 'Cargo Container',        23,    140000001, 30001407,  0, 0, 1, 1,   120010050000, 0, 30005000000, ''),
  (140000101, 'Velmarite',              35,    140000001, 140000100, 0, 0, 0, 200, 0, 0, 0, ''),
  (140000102, 'Frigate Wreck',          26,    1,         30001407,  0, 0, 1, 1,   120010080000, 1000, 30005000000, ''),
  (140000103, 'Abandoned Supply Cache', 12200, 1,         30001407,  0, 0, 1, 1,   120010000000, 0, 30005120000, ''),
  (140000104, 'Warp Disruption Beacon', 12300, 140000001, 30001407,  0, 0, 1, 1,   120010000000, 60000, 30005000000, ''),
  (140000105, 'Small Control Tower',    12400, 1000044,   30001407,  0, 0, 1, 1,   120009800000, 0, 30005000000, ''),
  (140000106, 'Derelict Habitat Ring',  12100, 1,         30001407,  0, 0, 1, 1,   -200000000000, 0, 60000000000, ''),
  (140000107, 'Raider Skiff Hulk',      16000, 1,         30001407,  0, 0, 1, 1,   -200000020000, 0, 60000000000, '');

-- The radius each got from its type when it was put into space; the ring's is wrong and the boot mends
-- it from its type, the hulk's is its own.
INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES
  (140000100, 162, NULL, 300), (140000102, 162, NULL, 40), (140000103, 162, NULL, 200),
  (140000104, 162, NULL, 100), (140000105, 162, NULL, 5000),
  (140000102, 3,   NULL, 125),
  (140000104, 264, NULL, 1000), (140000104, 266, NULL, 0), (140000104, 3, NULL, 0),
  (140000105, 264, NULL, 750000), (140000105, 266, NULL, 100000), (140000105, 3, NULL, 0),
  (140000106, 162, NULL, 1),
  (140000107, 162, NULL, 500);
