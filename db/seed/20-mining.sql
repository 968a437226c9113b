-- Mining: a second ore, what the seed ores refine into (activity 6 of their own type) and the asteroid
-- types of the seed systems' security classes (B Aldermoor, C Brask, D Cindral).
INSERT INTO invGroups (groupID, categoryID, groupName, description, useBasePrice, allowManufacture, allowRecycler,
                       anchored, anchorable, fittableNonSingleton, published) VALUES
  (451, 25, 'Skarrite', '', 0, 0, 0, 0, 0, 0, 1);

INSERT INTO invTypes (typeID, groupID, categoryID, typeName, description, radius, mass, volume, capacity, portionSize,
                      raceID, basePrice, published, marketGroupID, graphicID, iconID) VALUES
  (1228, 451, 25, 'Skarrite', 'Dense ore holding velmarite.', 1, 0, 0.3, 0, 200, NULL, 40, 1, NULL, NULL, NULL);

INSERT INTO typeActivityMaterials (typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle) VALUES
  (1230, 6, 34, 400, 1, 0),
  (1230, 6, 35, 20,  1, 0),
  (1228, 6, 35, 150, 1, 0),
  (1228, 6, 36, 10,  1, 0);

INSERT INTO roidDistribution (roidID, percent, systemSec) VALUES
  (1230, 1.0, 'B'),
  (1230, 0.7, 'C'),
  (1228, 0.3, 'C'),
  (1230, 0.4, 'D'),
  (1228, 0.6, 'D');
