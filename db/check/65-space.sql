-- Queries of the space simulation (SystemDB, the solar-system, station and celestial loads) and the
-- seed rows a booted system builds its entities from.

-- @ SystemDB::LoadSystemEntities of Aldermoor [expect=7]
SELECT itemID, typeID, groupID, orbitID, x, y, z, radius, security, itemName FROM mapDenormalize WHERE solarSystemID = 30001407;

-- @ SystemDB::LoadSystemDynamicEntities of Aldermoor [expect=7]
SELECT entity.itemID, entity.itemName, entity.typeID, entity.ownerID, entity.locationID, entity.flag, invTypes.groupID, invGroups.categoryID, 0, 0, entity.x, entity.y, entity.z FROM entity LEFT JOIN invTypes ON entity.typeID = invTypes.typeID LEFT JOIN invGroups ON invTypes.groupID = invGroups.groupID WHERE invGroups.categoryID NOT IN (0, 3) AND entity.locationID = 30001407;

-- @ SystemDB::ListJumps [expect=1]
SELECT mapJumps.celestialID AS toCelestialID, mapDenormalize.solarSystemID AS locationID FROM mapJumps LEFT JOIN mapDenormalize ON mapJumps.celestialID = mapDenormalize.itemID WHERE mapJumps.stargateID = 50001001;

-- @ SystemDB::ListFactions [expect=4]
SELECT factionID FROM chrFactions;

-- @ stargates without a jump to a gate of another system [expect=0]
SELECT d.itemID FROM mapDenormalize d LEFT JOIN mapJumps j ON j.stargateID = d.itemID LEFT JOIN mapDenormalize t ON t.itemID = j.celestialID WHERE d.groupID = 10 AND (t.itemID IS NULL OR t.groupID <> 10 OR t.solarSystemID = d.solarSystemID);

-- @ stations of the map without their station row or station type [expect=0]
SELECT d.itemID FROM mapDenormalize d LEFT JOIN staStations s ON s.stationID = d.itemID LEFT JOIN staStationTypes t ON t.stationTypeID = s.stationTypeID WHERE d.groupID = 15 AND (s.stationID IS NULL OR t.stationTypeID IS NULL OR s.solarSystemID <> d.solarSystemID OR s.stationTypeID <> d.typeID);

-- @ items in space whose type, group or category is missing [expect=0]
SELECT e.itemID FROM entity e JOIN mapSolarSystems s ON s.solarSystemID = e.locationID LEFT JOIN invTypes t ON t.typeID = e.typeID LEFT JOIN invGroups g ON g.groupID = t.groupID LEFT JOIN invCategories c ON c.categoryID = g.categoryID WHERE c.categoryID IS NULL;

-- @ ShipDB::GetEffectRowByName [expect=1]
SELECT effectID, effectName, effectCategory, preExpression, postExpression, description, guid, graphicID, isOffensive, isAssistance, durationAttributeID, trackingSpeedAttributeID, dischargeAttributeID, rangeAttributeID, falloffAttributeID, disallowAutoRepeate, published, displayName, isWarpStable, rangeChance, electronicChance, propulsionChance, distribution, sfxName, npcUsageChanceAttributeID, npcActivationChanceAttributeID, fittingUsageChanceAttributeID FROM dgmeffects WHERE effectName = 'turretShot';

-- @ ShipDB::GetTypeGroup [expect=1]
SELECT groupID FROM invTypes WHERE typeID = 601;

-- Every type that flies in space (a ship, an NPC of the spawns, a drone flying as an NPC) carries, above 0,
-- what the space code reads of it: mass, structure, top speed, capacitor recharge time, inertia, radius,
-- lock slots, shield capacity and charge, armor, capacitor, signature radius, inertia modifier and scan
-- resolution.
-- @ flying types without an attribute space reads [expect=0]
SELECT t.typeID, a.attributeID FROM invTypes t JOIN (SELECT 4 AS attributeID UNION ALL SELECT 9 UNION ALL SELECT 37 UNION ALL SELECT 55 UNION ALL SELECT 70 UNION ALL SELECT 162 UNION ALL SELECT 192 UNION ALL SELECT 263 UNION ALL SELECT 264 UNION ALL SELECT 265 UNION ALL SELECT 482 UNION ALL SELECT 552 UNION ALL SELECT 559 UNION ALL SELECT 564) a LEFT JOIN dgmTypeAttributes v ON v.typeID = t.typeID AND v.attributeID = a.attributeID WHERE (t.categoryID IN (6, 18) OR t.typeID IN (SELECT npcTypeID FROM spawnGroupEntries)) AND (v.typeID IS NULL OR NOT (COALESCE(v.valueInt, v.valueFloat) > 0));
