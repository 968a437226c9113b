-- Mining: what the seed ore refines into (activity 6 of its own type).
INSERT INTO typeActivityMaterials (typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle) VALUES
  (1230, 6, 34, 400, 1, 0),
  (1230, 6, 35, 20,  1, 0);
