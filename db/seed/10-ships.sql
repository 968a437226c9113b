-- What ships carry besides cargo and take into space: drones (category 18) and secure cargo
-- containers (group 340), and the drone bay of the starter hulls.

INSERT INTO invCategories (categoryID, categoryName, description, iconID, published) VALUES
  (18, 'Drone', 'Small craft a ship launches', NULL, 1);

INSERT INTO invGroups (groupID, categoryID, groupName, description, useBasePrice, allowManufacture, allowRecycler,
                       anchored, anchorable, fittableNonSingleton, published) VALUES
  (100, 18, 'Combat Drone',           '', 0, 1, 1, 0, 0, 0, 1),
  (340, 2,  'Secure Cargo Container', '', 0, 1, 1, 0, 1, 0, 1);

INSERT INTO invTypes (typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
                      raceID, basePrice, published, marketGroupID, graphicID, iconID) VALUES
  (2488, 100, 18, 'Warden Drone',           'A light combat drone.', 5, 3000, 5, 0, 1, NULL, 3000, 1, NULL, NULL, NULL),
  (3465, 340, 2,  'Small Secure Container', 'A lockable container.', 50, 10000, 100, 120, 1, NULL, 8000, 1, NULL, NULL, NULL);

INSERT INTO dgmAttributeTypes (attributeID, attributeName, attributeCategory, description, defaultValue, published,
                               unitID, displayName, stackable, highIsGood) VALUES
  (283, 'droneCapacity', 1, 'Room in the drone bay', 0, 1, 9, 'Drone bay', 1, 1);

INSERT INTO dgmTypeAttributes (typeID, attributeID, valueInt, valueFloat) VALUES
  (588, 283, NULL, 25), (596, 283, NULL, 25), (601, 283, NULL, 25), (606, 283, NULL, 25),
  (2488, 4,   NULL, 3000), (2488, 9,   NULL, 100), (2488, 37,  NULL, 3000), (2488, 70, NULL, 1),
  (2488, 161, NULL, 5),    (2488, 162, NULL, 5),   (2488, 263, NULL, 50),   (2488, 264, NULL, 50),
  (2488, 265, NULL, 50),    (2488, 192, 1, NULL),    (2488, 552, NULL, 25),   (2488, 564, NULL, 600),
  (2488, 482, NULL, 40),   (2488, 55,  30000, NULL), (2488, 559, 1, NULL),
  (3465, 9,   NULL, 500),  (3465, 38,  NULL, 120), (3465, 161, NULL, 100),  (3465, 162, NULL, 50);
