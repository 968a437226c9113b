-- Queries of the inventory database (InventoryDB), the attribute map and the type attribute cache.

-- @ InventoryDB::GetCategory [expect=1]
SELECT categoryName, description, published FROM invCategories WHERE categoryID = 6;

-- @ InventoryDB::GetGroup [expect=1]
SELECT categoryID, groupName, description, useBasePrice, allowManufacture, allowRecycler, anchored, anchorable, fittableNonSingleton, published FROM invGroups WHERE groupID = 237;

-- @ InventoryDB::GetType [expect=1]
SELECT groupID, typeName, description, radius, mass, volume, capacity, portionSize, raceID, basePrice, published, marketGroupID, chanceOfDuplicating FROM invTypes WHERE typeID = 601;

-- @ InventoryDB::GetType of every type the Parts name [expect=9]
SELECT typeID FROM invTypes WHERE typeID IN (670, 596, 601, 606, 588, 2046, 34, 164, 23);

-- @ InventoryDB::GetBlueprintType [expect=1]
SELECT parentBlueprintTypeID, productTypeID, productionTime, techLevel, researchProductivityTime, researchMaterialTime, researchCopyTime, researchTechTime, productivityModifier, materialModifier, wasteFactor / 100, chanceOfReverseEngineering, maxProductionLimit FROM invBlueprintTypes WHERE blueprintTypeID=2047;

-- @ InventoryDB::GetBloodline [expect=1]
SELECT bloodlineName, raceID, description, maleDescription, femaleDescription, shipTypeID, corporationID, perception, willpower, charisma, memory, intelligence, shortDescription, shortMaleDescription, shortFemaleDescription FROM chrBloodlines WHERE bloodlineID = 1;

-- @ InventoryDB::GetCharacterTypeByBloodline [expect=1]
SELECT typeID FROM bloodlineTypes WHERE bloodlineID = 1;

-- @ InventoryDB::GetBloodlineByCharacterType [expect=1]
SELECT bloodlineID FROM bloodlineTypes WHERE typeID = 1378;

-- @ character types: group 1, attribute 195 and bloodline race agree, starter ship exists [expect=4]
SELECT bt.bloodlineID FROM bloodlineTypes bt JOIN chrBloodlines bl USING (bloodlineID) JOIN invTypes t ON t.typeID = bt.typeID JOIN invGroups g ON g.groupID = t.groupID JOIN dgmTypeAttributes a ON a.typeID = bt.typeID AND a.attributeID = 195 JOIN invTypes ship ON ship.typeID = bl.shipTypeID WHERE g.groupID = 1 AND g.categoryID = 1 AND t.raceID = bl.raceID AND a.valueInt = bl.raceID;

-- @ InventoryDB::GetShipType [expect=1]
SELECT weaponTypeID, miningTypeID, skillTypeID FROM shipTypes WHERE shipTypeID = 601;

-- @ InventoryDB::GetStationType [expect=1]
SELECT 0 AS dockingBayGraphicID, 0 AS hangarGraphicID, dockEntryX, dockEntryY, dockEntryZ, dockOrientationX, dockOrientationY, dockOrientationZ, operationID, officeSlots, reprocessingEfficiency, conquerable FROM staStationTypes WHERE stationTypeID = 1529;

-- @ InventoryDB::GetItem region [expect=1]
SELECT regionName, 3 AS typeID, factionID, 1 AS locationID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, x, y, z, '' AS customInfo FROM mapRegions WHERE regionID = 10000016;

-- @ InventoryDB::GetItem constellation [expect=1]
SELECT constellationName, 4 AS typeID, factionID, regionID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, x, y, z, '' AS customInfo FROM mapConstellations WHERE constellationID = 20000207;

-- @ InventoryDB::GetItem solar system [expect=1]
SELECT solarSystemName, 5 AS typeID, factionID, constellationID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, x, y, z, '' AS customInfo FROM mapSolarSystems WHERE solarSystemID = 30001409;

-- @ InventoryDB::GetItem celestial [expect=1]
SELECT itemName, typeID, 1 AS ownerID, solarSystemID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, x, y, z, '' AS customInfo FROM mapDenormalize WHERE itemID = 40088002;

-- @ InventoryDB::GetItem stargate [expect=1]
SELECT mapDenormalize.itemName, mapDenormalize.typeID, mapSolarSystems.factionID, mapDenormalize.solarSystemID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, mapDenormalize.x, mapDenormalize.y, mapDenormalize.z, '' AS customInfo FROM mapDenormalize LEFT JOIN mapSolarSystems ON mapSolarSystems.solarSystemID = mapDenormalize.solarSystemID WHERE mapDenormalize.itemID = 50001001;

-- @ InventoryDB::GetItem station [expect=1]
SELECT stationName, stationTypeID, corporationID, solarSystemID, 0 AS flag, 0 AS contraband, 1 AS singleton, 1 AS quantity, x, y, z, '' AS customInfo FROM staStations WHERE stationID = 60004420;

-- @ InventoryDB::GetItem dynamic item [expect=1]
SELECT itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo FROM entity WHERE itemID = 140000002;

-- @ InventoryDB::IsWithinItem: the autocannon lies in the ship [expect=1]
WITH RECURSIVE holders (itemID, locationID, depth) AS ( SELECT itemID, locationID, 0 FROM entity WHERE itemID = 140000009 UNION ALL SELECT e.itemID, e.locationID, h.depth + 1 FROM entity e JOIN holders h ON e.itemID = h.locationID WHERE h.depth < 64) SELECT itemID FROM holders WHERE itemID = 140000002;

-- @ InventoryDB::GetItemContents [expect=9]
SELECT itemID FROM entity WHERE locationID = 60004420;

-- @ InventoryDB::GetItemContents by flag [expect=1]
SELECT itemID FROM entity WHERE locationID = 140000002 AND flag = 27;

-- @ InventoryDB::GetItemContents by flag and owner [expect=1]
SELECT itemID FROM entity WHERE locationID = 140000002 AND flag = 5 AND ownerID = 140000001;

-- @ InventoryDB::LoadItemAttributes [expect=5]
SELECT attributeID, valueInt, valueFloat FROM entity_attributes WHERE itemID=140000001;

-- @ InventoryDB::GetBlueprint [expect=1]
SELECT copy, materialLevel, productivityLevel, licensedProductionRunsRemaining FROM invBlueprints WHERE blueprintID=140000008;

-- @ AttributeMap::Load [expect=6]
SELECT * FROM entity_attributes WHERE itemID='140000002';

-- @ DgmTypeAttrMgr load
SELECT * FROM dgmTypeAttributes ORDER BY typeID;

-- @ InventoryDB::GetCharacter [expect=1]
SELECT character_.accountID, character_.title, character_.description, character_.gender, character_.bounty, character_.balance, character_.securityRating, character_.logonMinutes, character_.corporationID, corporation.allianceID, character_.stationID, character_.solarSystemID, character_.constellationID, character_.regionID, character_.ancestryID, character_.careerID, character_.schoolID, character_.careerSpecialityID, character_.startDateTime, character_.createDateTime, character_.corporationDateTime FROM character_ LEFT JOIN corporation USING (corporationID) WHERE characterID = 140000001;

-- @ InventoryDB::GetCharacterAppearance [expect=1]
SELECT accessoryID, beardID, costumeID, decoID, eyebrowsID, eyesID, hairID, lipstickID, makeupID, skinID, backgroundID, lightID, headRotation1, headRotation2, headRotation3, eyeRotation1, eyeRotation2, eyeRotation3, camPos1, camPos2, camPos3, morph1n, morph1s, morph1w, morph1e, morph2n, morph2s, morph2w, morph2e, morph3n, morph3s, morph3w, morph3e, morph4n, morph4s, morph4w, morph4e FROM character_ WHERE characterID = 140000001;

-- @ InventoryDB::GetCorpMemberInfo roles [expect=1]
SELECT corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther FROM character_ WHERE characterID = 140000001;

-- @ InventoryDB::GetCorpMemberInfo headquarters [expect=1]
SELECT corporation.stationID FROM character_ LEFT JOIN corporation USING (corporationID) WHERE characterID = 140000001;

-- @ InventoryDB::GetCelestialObject static [expect=1]
SELECT security, radius, celestialIndex, orbitIndex FROM mapDenormalize WHERE itemID = 40088002;

-- @ InventoryDB::GetCelestialObject item [expect=1]
SELECT invTypes.radius FROM entity LEFT JOIN invTypes USING (typeID) WHERE entity.itemID = 140000002;

-- @ InventoryDB::GetSolarSystem [expect=1]
SELECT xMin, yMin, zMin, xMax, yMax, zMax, luminosity, border, fringe, corridor, hub, international, regional, constellation, security, factionID, radius, sunTypeID, securityClass FROM mapSolarSystems WHERE solarSystemID = 30001407;

-- @ InventoryDB::GetStation [expect=1]
SELECT security, dockingCostPerVolume, maxShipVolumeDockable, officeRentalCost, operationID, reprocessingEfficiency, reprocessingStationsTake, reprocessingHangarFlag FROM staStations WHERE stationID = 60004420;

-- @ InventoryDB::GetSkillQueue [expect=2]
SELECT typeID, level FROM chrSkillQueue WHERE characterID = 140000001 ORDER BY orderIndex ASC;

-- @ InventoryDB::GetItemTypeID [expect=1]
SELECT typeID FROM entity WHERE itemID = 140000009;

-- @ InventoryDB::GetModuleSlotKind group [expect=1]
SELECT groupID FROM invTypes WHERE typeID = 484;

-- @ InventoryDB::GetModuleSlotKind effect [expect=1]
SELECT effectID FROM dgmTypeEffects WHERE typeID = 484 AND effectID IN (11, 12, 13);
