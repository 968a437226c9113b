-- Queries of the NPC spawns (SpawnDB) on the seed spawns of Cindral.

-- @ SpawnDB::LoadSpawnGroups the groups of Cindral's spawns [expect=2]
SELECT DISTINCT spawnGroups.spawnGroupID, spawnGroups.spawnGroupName, spawnGroups.formation FROM spawns LEFT JOIN spawnGroups ON spawns.spawnGroupID = spawnGroups.spawnGroupID WHERE spawns.solarSystemID = 30001409;

-- @ SpawnDB::LoadSpawnGroups their lines [expect=2]
SELECT spawnGroupID, npcTypeID, quantity, probability, ownerID, corporationID FROM spawnGroupEntries WHERE spawnGroupID IN (1,2);

-- @ SpawnDB::LoadSpawnEntries [expect=2]
SELECT spawnID, spawnGroupID, spawnBoundType, spawnTimer, respawnTimeMin, respawnTimeMax FROM spawns WHERE solarSystemID = 30001409;

-- @ SpawnDB::LoadSpawnEntries their bound points [expect=3]
SELECT spawnID, pointIndex, x, y, z FROM spawnBounds WHERE spawnID IN (1,2);

-- @ SpawnDB::LoadSpawnGroups a system without spawns [expect=0]
SELECT spawnGroupID, npcTypeID, quantity, probability, ownerID, corporationID FROM spawnGroupEntries WHERE spawnGroupID IN (-1);

-- @ spawn lines of types that are no NPC types with their attributes [expect=0]
SELECT e.npcTypeID FROM spawnGroupEntries e LEFT JOIN invTypes t ON t.typeID = e.npcTypeID LEFT JOIN dgmTypeAttributes a ON a.typeID = e.npcTypeID AND a.attributeID = 247 WHERE t.typeID IS NULL OR a.typeID IS NULL;
