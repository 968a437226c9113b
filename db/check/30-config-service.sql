-- Queries of the config and language services (ConfigDB). Id lists are written as JoinIntList writes
-- them; an empty list is -1.

-- @ ConfigDB::GetMultiOwnersEx entity [expect=2]
SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity WHERE itemID IN (140000001,1000044);

-- @ ConfigDB::GetMultiOwnersEx empty list [expect=0]
SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity WHERE itemID IN (-1);

-- @ ConfigDB::GetMultiOwnersEx qaxStaticOwners [expect=2]
SELECT ownerID, ownerName, typeID FROM qaxStaticOwners WHERE ownerID IN (1,1000044);

-- @ ConfigDB::GetMultiOwnersEx character_ [expect=1]
SELECT characterID AS ownerID, itemName AS ownerName, typeID FROM character_ LEFT JOIN entity ON characterID = itemID WHERE characterID IN (140000001);

-- @ ConfigDB::GetMultiLocationsEx mapDenormalize [expect=4]
SELECT itemID AS locationID, itemName AS locationName, x, y, z FROM mapDenormalize WHERE itemID IN (30001407,60004420,40088002,50001001);

-- @ ConfigDB::GetMultiLocationsEx entity [expect=1]
SELECT itemID AS locationID, itemName AS locationName, x, y, z FROM entity WHERE itemID IN (140000002);

-- @ ConfigDB::GetMultiAllianceShortNamesEx [expect=1]
SELECT itemID AS allianceID, itemName AS shortName FROM entity WHERE typeID = 16159 AND itemID IN (99000001);

-- @ ConfigDB::GetMultiCorpTickerNamesEx [expect=2]
SELECT corporationID, tickerName, shape1, shape2, shape3, color1, color2, color3 FROM corporation WHERE corporationID IN (1000044,1000045);

-- @ ConfigDB::GetMultiGraphicsEx [expect=2]
SELECT graphicID, url3D, urlWeb, icon, urlSound, explosionID FROM qaxGraphics WHERE graphicID IN (1,2);

-- @ ConfigDB::GetMultiInvTypesEx [expect=2]
SELECT typeID, groupID, typeName, description, graphicID, radius, mass, volume, capacity, portionSize, raceID, basePrice, published, marketGroupID, chanceOfDuplicating FROM invTypes WHERE typeID IN (601,34);

-- @ ConfigDB::GetUnits
SELECT unitID, unitName, displayName FROM qaxUnits;

-- @ ConfigDB::GetMapObjects regions (flag 1) [expect=1]
SELECT groupID, typeID, itemID, itemName, solarSystemID AS locationID, orbitID, 0 AS connector, x, y, z FROM mapDenormalize WHERE typeID = 3;

-- @ ConfigDB::GetMapObjects region (flag 2)
SELECT groupID, typeID, itemID, itemName, solarSystemID AS locationID, orbitID, 0 AS connector, x, y, z FROM mapDenormalize WHERE regionID = 10000016;

-- @ ConfigDB::GetMapObjects constellation (flag 3)
SELECT groupID, typeID, itemID, itemName, solarSystemID AS locationID, orbitID, 0 AS connector, x, y, z FROM mapDenormalize WHERE constellationID = 20000206;

-- @ ConfigDB::GetMapObjects solar system [expect=7]
SELECT groupID, typeID, itemID, itemName, solarSystemID AS locationID, orbitID, 0 AS connector, x, y, z FROM mapDenormalize WHERE solarSystemID = 30001407;

-- The NULL columns are cast: a bare NULL has the client type NULL, which the row converter refuses.
-- @ ConfigDB::GetMap [expect=7]
SELECT itemID, itemName, typeID, x, y, z, solarSystemID AS locationID, CAST(NULL AS SIGNED) AS orbitID, CAST(NULL AS SIGNED) AS destinations, CAST(NULL AS DOUBLE) AS xMin, CAST(NULL AS DOUBLE) AS xMax, CAST(NULL AS DOUBLE) AS yMin, CAST(NULL AS DOUBLE) AS yMax, CAST(NULL AS DOUBLE) AS zMin, CAST(NULL AS DOUBLE) AS zMax, CAST(NULL AS DOUBLE) AS luminosity FROM mapDenormalize WHERE solarSystemID = 30001407;

-- @ ConfigDB::GetStationSolarSystemsByOwner [expect=1]
SELECT corporationID, solarSystemID FROM staStations WHERE corporationID = 1000044;

-- @ ConfigDB::GetCelestialStatistic group of a sun [expect=1]
SELECT groupID FROM qaxNames WHERE itemID = 40088001 AND groupID = 6;

-- @ ConfigDB::GetCelestialStatistic group of a planet [expect=1]
SELECT groupID FROM qaxNames WHERE itemID = 40088002 AND groupID = 7;

-- @ ConfigDB::GetCelestialStatistic group of a moon [expect=1]
SELECT groupID FROM qaxNames WHERE itemID = 40088003 AND groupID = 8;

-- @ ConfigDB::GetCelestialStatistic group of a belt [expect=1]
SELECT groupID FROM qaxNames WHERE itemID = 40088004 AND groupID = 9;

-- @ ConfigDB::GetCelestialStatistic group of a stargate (refused) [expect=1]
SELECT groupID FROM qaxNames WHERE itemID = 50001001 AND groupID = 10;

-- @ ConfigDB::GetCelestialStatistic sun (group 6) [expect=1]
SELECT CONCAT(FORMAT(temperature, 0), ' K') AS temperature, spectralClass, FORMAT(luminosity, 5) AS luminosity, CONCAT(FORMAT(CAST(age / 60 / 60 / 24 / 365 / 1000000 AS UNSIGNED INTEGER) * 1000000, 0), ' Years') AS age, CONCAT(FORMAT(radius / 1000, 0), ' km') AS radius FROM mapCelestialStatistics WHERE celestialID = 40088001;

-- @ ConfigDB::GetCelestialStatistic planet (group 7) [expect=1]
SELECT CONCAT(FORMAT(temperature, 0), ' K') AS temperature, CONCAT(FORMAT(orbitRadius / 1.49598E11, 3), ' AU') AS `Orbit Radius`, FORMAT(eccentricity, 3) AS eccentricity, CONCAT(FORMAT(massDust / POW(10, ROUND(LOG10(massDust), 0)), 1), 'e+0', ROUND(LOG10(massDust), 0), ' kg') AS mass, CONCAT(FORMAT(density, 1), ' g/cm^3') AS density, CONCAT(FORMAT(surfaceGravity, 1), ' m/s^2') AS `Surface Gravity`, CONCAT(FORMAT(escapeVelocity / 1000, 1), ' km/s') AS `Escape Velocity`, CONCAT(FORMAT(orbitPeriod / 864000, 0), ' days') AS `Orbit Period`, CONCAT(FORMAT(pressure / 100000, 0), ' kPa') AS pressure, CONCAT(FORMAT(radius / 1000, 0), ' km') AS radius FROM mapCelestialStatistics WHERE celestialID = 40088002;

-- @ ConfigDB::GetCelestialStatistic moon (group 8) [expect=1]
SELECT CONCAT(FORMAT(temperature, 0), ' K') AS temperature, CONCAT(FORMAT(orbitRadius, 0), ' km') AS `Orbit Radius`, CONCAT(FORMAT(massDust / POW(10, ROUND(LOG10(massDust), 0)), 1), 'e+0', ROUND(LOG10(massDust), 0), ' kg') AS mass, CONCAT(FORMAT(density, 1), ' g/cm^3') AS density, CONCAT(FORMAT(surfaceGravity, 1), ' m/s^2') AS `Surface Gravity`, CONCAT(FORMAT(escapeVelocity / 1000, 1), ' km/s') AS `Escape Velocity`, CONCAT(FORMAT(orbitPeriod / 864000, 3), ' days') AS `Orbit Period`, CONCAT(FORMAT(pressure / 100000, 0), ' kPa') AS pressure, CONCAT(FORMAT(radius / 1000, 0), ' km') AS radius FROM mapCelestialStatistics WHERE celestialID = 40088003;

-- @ ConfigDB::GetCelestialStatistic asteroid belt (group 9) [expect=1]
SELECT CONCAT(FORMAT(orbitRadius, 0), ' km') AS `Orbit Radius`, FORMAT(eccentricity, 3) AS eccentricity, CONCAT(FORMAT(massDust / POW(10, ROUND(LOG10(massDust), 0)), 1), 'e+0', ROUND(LOG10(massDust), 0), ' kg') AS mass, CONCAT(FORMAT(density, 1), ' g/cm^3') AS density, CONCAT(FORMAT(orbitPeriod / 864000, 0), ' days') AS `Orbit Period` FROM mapCelestialStatistics WHERE celestialID = 40088004;

-- @ ConfigDB::ListLanguages
SELECT languageID, languageName, translatedLanguageName FROM languages;

-- @ ConfigDB::GetTextsForGroup [expect=2]
SELECT textLabel, text FROM intro WHERE langID = 'EN' AND textgroup = 1;

-- @ ConfigDB::GetTextsForGroup with a quote in the language id [expect=0]
SELECT textLabel, text FROM intro WHERE langID = 'E\'N' AND textgroup = 1;
