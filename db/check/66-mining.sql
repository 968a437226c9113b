-- Queries of mining: reprocessing (ReprocessingDB) on the seed ore 1230 and the hull reinforcer 2046,
-- which its blueprint 2047 recycles.

-- @ ReprocessingDB::GetOptions refinable: the ore, not the mineral [expect=1]
SELECT DISTINCT typeID FROM typeActivityMaterials WHERE recycle = 0 AND typeID IN (1230,34);

-- @ ReprocessingDB::GetOptions recyclable: the hull reinforcer [expect=1]
SELECT DISTINCT IF(activityID = 6, typeActivityMaterials.typeID, productTypeID) FROM typeActivityMaterials LEFT JOIN invBlueprintTypes ON typeActivityMaterials.typeID = blueprintTypeID WHERE damagePerJob = 1 AND ((activityID = 6 AND typeActivityMaterials.typeID IN (2046,34)) OR (activityID = 1 AND productTypeID IN (2046,34))) AND recycle = 1;

-- @ ReprocessingDB::LoadStatic [expect=1]
SELECT reprocessingEfficiency, reprocessingStationsTake FROM staStations WHERE stationID = 60004420;

-- @ ReprocessingDB::GetRecoverables of the ore [expect=2]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT requiredTypeID, MIN(quantity) FROM typeActivityMaterials LEFT JOIN invBlueprintTypes ON typeActivityMaterials.typeID = blueprintTypeID WHERE damagePerJob = 1 AND ((activityID = 6 AND typeActivityMaterials.typeID IN (1230)) OR (activityID = 1 AND productTypeID IN (1230))) GROUP BY requiredTypeID;

-- @ ReprocessingDB::GetRecoverables of the hull reinforcer, skills left out [expect=2]
SELECT requiredTypeID, MIN(quantity) FROM typeActivityMaterials LEFT JOIN invBlueprintTypes ON typeActivityMaterials.typeID = blueprintTypeID WHERE damagePerJob = 1 AND ((activityID = 6 AND typeActivityMaterials.typeID IN (2046)) OR (activityID = 1 AND productTypeID IN (2046))) GROUP BY requiredTypeID;

-- @ the asteroid types of Brask's security class [expect=2]
SELECT roidID, percent FROM roidDistribution WHERE systemSec = 'C';

-- @ asteroid types that are no asteroids [expect=0]
SELECT d.roidID FROM roidDistribution d LEFT JOIN invTypes t ON t.typeID = d.roidID WHERE t.categoryID IS NULL OR t.categoryID <> 25;
