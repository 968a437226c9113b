-- Consistency of the seed: every reference points at an existing row. Each check lists the offending
-- rows and expects none.

-- @ type and group ids stay below 32768 [expect=0]
SELECT typeID FROM invTypes WHERE typeID >= 32768 OR groupID >= 32768 UNION ALL SELECT groupID FROM invGroups WHERE groupID >= 32768;

-- @ types whose group is missing [expect=0]
SELECT typeID FROM invTypes LEFT JOIN invGroups USING (groupID) WHERE invGroups.groupID IS NULL;

-- @ types whose categoryID differs from their group's [expect=0]
SELECT typeID FROM invTypes JOIN invGroups g USING (groupID) WHERE invTypes.categoryID <> g.categoryID;

-- @ groups whose category is missing [expect=0]
SELECT groupID FROM invGroups LEFT JOIN invCategories USING (categoryID) WHERE invCategories.categoryID IS NULL;

-- @ types in a market group that is missing [expect=0]
SELECT typeID FROM invTypes t LEFT JOIN invMarketGroups m USING (marketGroupID) WHERE t.marketGroupID IS NOT NULL AND m.marketGroupID IS NULL;

-- @ type attributes of missing types or attribute types [expect=0]
SELECT a.typeID, a.attributeID FROM dgmTypeAttributes a LEFT JOIN invTypes t ON t.typeID = a.typeID LEFT JOIN dgmAttributeTypes d ON d.attributeID = a.attributeID WHERE t.typeID IS NULL OR d.attributeID IS NULL OR (a.valueInt IS NULL AND a.valueFloat IS NULL);

-- @ type effects of missing types or effects [expect=0]
SELECT e.typeID, e.effectID FROM dgmTypeEffects e LEFT JOIN invTypes t ON t.typeID = e.typeID LEFT JOIN dgmEffects d ON d.effectID = e.effectID WHERE t.typeID IS NULL OR d.effectID IS NULL;

-- @ ship types whose weapon, mining or skill type is missing [expect=0]
SELECT s.shipTypeID FROM shipTypes s LEFT JOIN invTypes w ON w.typeID = s.weaponTypeID LEFT JOIN invTypes m ON m.typeID = s.miningTypeID LEFT JOIN invTypes k ON k.typeID = s.skillTypeID LEFT JOIN invTypes h ON h.typeID = s.shipTypeID WHERE h.typeID IS NULL OR (s.weaponTypeID IS NOT NULL AND w.typeID IS NULL) OR (s.miningTypeID IS NOT NULL AND m.typeID IS NULL) OR (s.skillTypeID IS NOT NULL AND k.typeID IS NULL);

-- @ ships of category 6 without a shipTypes row [expect=0]
SELECT typeID FROM invTypes LEFT JOIN shipTypes ON shipTypeID = typeID WHERE categoryID = 6 AND shipTypeID IS NULL;

-- @ blueprints whose product or materials are missing [expect=0]
SELECT b.blueprintTypeID FROM invBlueprintTypes b LEFT JOIN invTypes p ON p.typeID = b.productTypeID LEFT JOIN invTypes bt ON bt.typeID = b.blueprintTypeID WHERE p.typeID IS NULL OR bt.typeID IS NULL OR bt.categoryID <> 9 UNION ALL SELECT m.typeID FROM typeActivityMaterials m LEFT JOIN invTypes t ON t.typeID = m.requiredTypeID WHERE t.typeID IS NULL;

-- @ bloodlines whose type, ship, corporation or race is missing [expect=0]
SELECT bl.bloodlineID FROM chrBloodlines bl LEFT JOIN bloodlineTypes bt USING (bloodlineID) LEFT JOIN invTypes s ON s.typeID = bl.shipTypeID LEFT JOIN corporation c ON c.corporationID = bl.corporationID LEFT JOIN chrRaces r ON r.raceID = bl.raceID WHERE bt.typeID IS NULL OR s.typeID IS NULL OR c.corporationID IS NULL OR r.raceID IS NULL;

-- @ ancestries of missing bloodlines [expect=0]
SELECT ancestryID FROM chrAncestries LEFT JOIN chrBloodlines USING (bloodlineID) WHERE chrBloodlines.bloodlineID IS NULL;

-- @ schools, careers and specialities that lead nowhere [expect=0]
SELECT s.schoolID FROM chrSchools s LEFT JOIN corporation c ON c.corporationID = s.corporationID LEFT JOIN staStations st ON st.stationID = c.stationID WHERE st.stationID IS NULL UNION ALL SELECT careerID FROM careers LEFT JOIN chrSchools USING (schoolID) WHERE chrSchools.schoolID IS NULL UNION ALL SELECT specialityID FROM specialities LEFT JOIN careers USING (careerID) WHERE careers.careerID IS NULL;

-- @ starting skills that are no skills [expect=0]
SELECT skillTypeID FROM (SELECT skillTypeID FROM raceSkills UNION ALL SELECT skillTypeID FROM careerSkills UNION ALL SELECT skillTypeID FROM specialitySkills) k LEFT JOIN invTypes t ON t.typeID = k.skillTypeID WHERE t.typeID IS NULL OR t.categoryID <> 16;

-- @ NPC corporations without a corporation row or faction [expect=0]
SELECT n.corporationID FROM crpNPCCorporations n LEFT JOIN corporation c USING (corporationID) LEFT JOIN chrFactions f ON f.factionID = n.factionID WHERE c.corporationID IS NULL OR (n.factionID IS NOT NULL AND f.factionID IS NULL);

-- @ owners without a name [expect=0]
SELECT o.ownerID FROM (SELECT corporationID AS ownerID FROM corporation UNION ALL SELECT factionID FROM chrFactions UNION ALL SELECT ceoID FROM corporation UNION ALL SELECT agentID FROM agtAgents) o LEFT JOIN entity e ON e.itemID = o.ownerID LEFT JOIN qaxStaticOwners s ON s.ownerID = o.ownerID WHERE e.itemID IS NULL OR s.ownerID IS NULL;

-- @ solar systems without their item row, map row, sun type or constellation [expect=0]
SELECT s.solarSystemID FROM mapSolarSystems s LEFT JOIN entity e ON e.itemID = s.solarSystemID LEFT JOIN mapDenormalize d ON d.itemID = s.solarSystemID LEFT JOIN invTypes sun ON sun.typeID = s.sunTypeID LEFT JOIN mapConstellations c ON c.constellationID = s.constellationID WHERE e.itemID IS NULL OR e.typeID <> 5 OR d.itemID IS NULL OR sun.typeID IS NULL OR sun.groupID <> 6 OR c.regionID <> s.regionID;

-- @ map objects whose type or group is wrong [expect=0]
SELECT d.itemID FROM mapDenormalize d LEFT JOIN invTypes t ON t.typeID = d.typeID WHERE t.typeID IS NULL OR t.groupID <> d.groupID;

-- @ map objects outside their id range [expect=0]
SELECT itemID FROM mapDenormalize WHERE NOT ((groupID = 3 AND itemID BETWEEN 10000000 AND 19999999) OR (groupID = 4 AND itemID BETWEEN 20000000 AND 29999999) OR (groupID = 5 AND itemID BETWEEN 30000000 AND 39999999) OR (groupID IN (6, 7, 8, 9) AND itemID BETWEEN 40000000 AND 49999999) OR (groupID = 10 AND itemID BETWEEN 50000000 AND 59999999) OR (groupID = 15 AND itemID BETWEEN 60000000 AND 63999999));

-- @ stargates without a jump, jumps to missing gates [expect=0]
SELECT d.itemID FROM mapDenormalize d LEFT JOIN mapJumps j ON j.stargateID = d.itemID LEFT JOIN mapDenormalize t ON t.itemID = j.celestialID WHERE d.groupID = 10 AND (j.stargateID IS NULL OR t.groupID <> 10);

-- @ stations without a map row, station type, owner or matching system [expect=0]
SELECT st.stationID FROM staStations st LEFT JOIN mapDenormalize d ON d.itemID = st.stationID LEFT JOIN staStationTypes ty USING (stationTypeID) LEFT JOIN corporation c ON c.corporationID = st.corporationID LEFT JOIN mapSolarSystems s ON s.solarSystemID = st.solarSystemID WHERE d.itemID IS NULL OR d.solarSystemID <> st.solarSystemID OR ty.stationTypeID IS NULL OR c.corporationID IS NULL OR s.constellationID <> st.constellationID OR s.regionID <> st.regionID;

-- @ items whose type is missing [expect=0]
SELECT itemID FROM entity LEFT JOIN invTypes USING (typeID) WHERE invTypes.typeID IS NULL;

-- @ player items outside the dynamic id range [expect=0]
SELECT itemID FROM entity WHERE itemID BETWEEN 10000000 AND 63999999 AND typeID <> 5;

-- @ characters without their item row or with a missing corporation or station [expect=0]
SELECT ch.characterID FROM character_ ch LEFT JOIN entity e ON e.itemID = ch.characterID LEFT JOIN corporation c ON c.corporationID = ch.corporationID LEFT JOIN staStations st ON st.stationID = ch.stationID WHERE e.itemID IS NULL OR c.corporationID IS NULL OR (ch.stationID <> 0 AND st.stationID IS NULL);

-- The schema itself: InnoDB everywhere with a primary key on every table (what a synchronous
-- cluster such as Galera needs to replicate a table), no column type the row converter refuses,
-- text in utf8mb4.
-- @ tables that are not InnoDB [expect=0]
SELECT TABLE_NAME, ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE' AND ENGINE <> 'InnoDB';

-- @ tables without a primary key [expect=0]
SELECT t.TABLE_NAME FROM information_schema.TABLES t LEFT JOIN information_schema.TABLE_CONSTRAINTS k ON k.TABLE_SCHEMA = t.TABLE_SCHEMA AND k.TABLE_NAME = t.TABLE_NAME AND k.CONSTRAINT_TYPE = 'PRIMARY KEY' WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' AND k.TABLE_NAME IS NULL;

-- @ columns of a type the row converter refuses [expect=0]
SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND DATA_TYPE IN ('decimal', 'date', 'time', 'datetime', 'timestamp', 'year', 'enum', 'set', 'geometry', 'point', 'linestring', 'polygon');

-- @ text columns not in utf8mb4 [expect=0]
SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND CHARACTER_SET_NAME IS NOT NULL AND CHARACTER_SET_NAME <> 'utf8mb4';
