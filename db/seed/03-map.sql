-- The map: region Brannholt Reach (10000016) with two constellations and three solar systems in a
-- line, Aldermoor - Brask - Cindral, linked by stargates; one station in each system.

INSERT INTO mapRegions (regionID, regionName, x, y, z, xMin, xMax, yMin, yMax, zMin, zMax, factionID, radius) VALUES
  (10000016, 'Brannholt Reach', -1.21e17, 4.0e16, -8.0e16, -1.25e17, -1.17e17, 3.8e16, 4.2e16, -8.4e16, -7.6e16, 500001, 4.0e15);

INSERT INTO mapConstellations (regionID, constellationID, constellationName, x, y, z, xMin, xMax, yMin, yMax, zMin, zMax,
                               factionID, radius) VALUES
  (10000016, 20000206, 'Aldermoor Cluster', -1.215e17, 4.0e16, -8.0e16, -1.22e17, -1.21e17, 3.99e16, 4.01e16, -8.05e16, -7.95e16, 500001, 5.0e14),
  (10000016, 20000207, 'Cindral Verge',     -1.195e17, 4.02e16, -7.9e16, -1.2e17, -1.19e17, 4.01e16, 4.03e16, -7.95e16, -7.85e16, NULL, 5.0e14);

INSERT INTO mapSolarSystems (regionID, constellationID, solarSystemID, solarSystemName, x, y, z,
                             xMin, xMax, yMin, yMax, zMin, zMax, luminosity,
                             border, fringe, corridor, hub, international, regional, constellation,
                             security, factionID, radius, sunTypeID, securityClass) VALUES
  (10000016, 20000206, 30001407, 'Aldermoor', -1.2160e17, 4.000e16, -8.010e16, -4e11, 4e11, -1e10, 1e10, -4e11, 4e11, 1.1,
   0, 0, 1, 1, 0, 0, 0, 0.9, 500001, 4e11, 3802, 'B'),
  (10000016, 20000206, 30001408, 'Brask',     -1.2120e17, 4.005e16, -7.990e16, -3e11, 3e11, -1e10, 1e10, -3e11, 3e11, 0.7,
   1, 0, 1, 0, 0, 0, 1, 0.6, 500001, 3e11, 3801, 'C'),
  (10000016, 20000207, 30001409, 'Cindral',   -1.1960e17, 4.020e16, -7.900e16, -3e11, 3e11, -1e10, 1e10, -3e11, 3e11, 1.0,
   1, 1, 0, 0, 0, 0, 1, 0.3, NULL, 3e11, 3802, 'D');

-- Regions, constellations and systems first (solarSystemID NULL), then the objects of each system.
INSERT INTO mapDenormalize (itemID, typeID, groupID, solarSystemID, constellationID, regionID, orbitID, x, y, z, radius,
                            itemName, security, celestialIndex, orbitIndex) VALUES
  (10000016, 3,    3,  NULL,     NULL,     NULL,     NULL, -1.21e17, 4.0e16, -8.0e16, 4.0e15, 'Brannholt Reach', NULL, NULL, NULL),
  (20000206, 4,    4,  NULL,     NULL,     10000016, NULL, -1.215e17, 4.0e16, -8.0e16, 5.0e14, 'Aldermoor Cluster', NULL, NULL, NULL),
  (20000207, 4,    4,  NULL,     NULL,     10000016, NULL, -1.195e17, 4.02e16, -7.9e16, 5.0e14, 'Cindral Verge', NULL, NULL, NULL),
  (30001407, 5,    5,  NULL,     20000206, 10000016, NULL, -1.2160e17, 4.000e16, -8.010e16, 4e11, 'Aldermoor', 0.9, NULL, NULL),
  (30001408, 5,    5,  NULL,     20000206, 10000016, NULL, -1.2120e17, 4.005e16, -7.990e16, 3e11, 'Brask', 0.6, NULL, NULL),
  (30001409, 5,    5,  NULL,     20000207, 10000016, NULL, -1.1960e17, 4.020e16, -7.900e16, 3e11, 'Cindral', 0.3, NULL, NULL),
  -- Aldermoor
  (40088001, 3802, 6,  30001407, 20000206, 10000016, NULL,     0, 0, 0, 450000000, 'Aldermoor - Star', 0.9, NULL, NULL),
  (40088002, 11,   7,  30001407, 20000206, 10000016, 40088001, 120000000000, 0, 30000000000, 6000000, 'Aldermoor I', 0.9, 1, NULL),
  (40088003, 14,   8,  30001407, 20000206, 10000016, 40088002, 120000400000, 0, 30000300000, 1500000, 'Aldermoor I - Moon 1', 0.9, 1, 1),
  (40088004, 15,   9,  30001407, 20000206, 10000016, 40088002, 120200000000, 0, 30100000000, 1, 'Aldermoor I - Asteroid Belt 1', 0.9, 1, 2),
  (40088005, 13,   7,  30001407, 20000206, 10000016, 40088001, -310000000000, 0, 95000000000, 60000000, 'Aldermoor II', 0.9, 2, NULL),
  (50001001, 16,   10, 30001407, 20000206, 10000016, 40088001, 250000000000, 10000000, -180000000000, 2500, 'Stargate (Brask)', 0.9, NULL, NULL),
  (60004420, 1529, 15, 30001407, 20000206, 10000016, 40088002, 120010000000, 0, 30005000000, 15000, 'Aldermoor I - Navigation Guild Relay', 0.9, 1, NULL),
  -- Brask
  (40088010, 3801, 6,  30001408, 20000206, 10000016, NULL,     0, 0, 0, 300000000, 'Brask - Star', 0.6, NULL, NULL),
  (40088011, 11,   7,  30001408, 20000206, 10000016, 40088010, 90000000000, 0, -40000000000, 5500000, 'Brask I', 0.6, 1, NULL),
  (40088012, 15,   9,  30001408, 20000206, 10000016, 40088011, 90150000000, 0, -40100000000, 1, 'Brask I - Asteroid Belt 1', 0.6, 1, 1),
  (50001002, 16,   10, 30001408, 20000206, 10000016, 40088010, -200000000000, 0, 150000000000, 2500, 'Stargate (Aldermoor)', 0.6, NULL, NULL),
  (50001003, 16,   10, 30001408, 20000206, 10000016, 40088010, 220000000000, 5000000, 170000000000, 2500, 'Stargate (Cindral)', 0.6, NULL, NULL),
  (60004421, 1531, 15, 30001408, 20000206, 10000016, 40088011, 90010000000, 0, -40005000000, 25000, 'Brask I - Ore Collective Harbor', 0.6, 1, NULL),
  -- Cindral
  (40088020, 3802, 6,  30001409, 20000207, 10000016, NULL,     0, 0, 0, 450000000, 'Cindral - Star', 0.3, NULL, NULL),
  (40088021, 13,   7,  30001409, 20000207, 10000016, 40088020, 150000000000, 0, 60000000000, 55000000, 'Cindral I', 0.3, 1, NULL),
  (40088022, 14,   8,  30001409, 20000207, 10000016, 40088021, 150300000000, 0, 60200000000, 1200000, 'Cindral I - Moon 1', 0.3, 1, 1),
  (50001004, 16,   10, 30001409, 20000207, 10000016, 40088020, -230000000000, 0, -160000000000, 2500, 'Stargate (Brask)', 0.3, NULL, NULL),
  (60004422, 1529, 15, 30001409, 20000207, 10000016, 40088022, 150300100000, 0, 60200050000, 15000, 'Cindral I - Moon 1 - Merchant House Relay', 0.3, 1, 1);

INSERT INTO mapJumps (stargateID, celestialID) VALUES
  (50001001, 50001002),
  (50001002, 50001001),
  (50001003, 50001004),
  (50001004, 50001003);

INSERT INTO mapCelestialStatistics (celestialID, temperature, spectralClass, luminosity, age, life, orbitRadius,
                                    eccentricity, massDust, massGas, fragmented, density, surfaceGravity,
                                    escapeVelocity, orbitPeriod, rotationRate, locked, pressure, radius, mass) VALUES
  (40088001, 5600, 'G3 V', 1.1, 1.4e17, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 450000000, NULL),
  (40088002, 290, NULL, NULL, NULL, 1, 123700000000, 0.02, 5.9e24, NULL, 0, 5.4, 9.7, 11000, 315000000, 86000, 0, 101000, 6000000, NULL),
  (40088003, 220, NULL, NULL, NULL, 0, 400000, 0.01, 7.3e22, NULL, 0, 3.3, 1.6, 2400, 2360000, 2360000, 1, 0, 1500000, NULL),
  (40088004, NULL, NULL, NULL, NULL, NULL, 124000000000, 0.05, 3.0e21, NULL, 1, 2.5, NULL, NULL, 330000000, NULL, NULL, NULL, NULL, NULL);

INSERT INTO mapCelestialDescriptions (celestialID, description) VALUES
  (40088002, 'A mild world of shallow seas and long coasts.');

INSERT INTO mapLocationWormholeClasses (locationID, wormholeClassID) VALUES
  (10000016, 0);

INSERT INTO locationScenes (locationID, sceneID) VALUES
  (30001407, 1);

INSERT INTO staStationTypes (stationTypeID, dockEntryX, dockEntryY, dockEntryZ, dockOrientationX, dockOrientationY,
                             dockOrientationZ, operationID, officeSlots, reprocessingEfficiency, conquerable,
                             hangarGraphicID, dockingBayGraphicID) VALUES
  (1529, 0,    0, 3000, 0, 0, 1, 26, 8,  0.5, 0, 3, 3),
  (1531, 1500, 0, 0,    1, 0, 0, 27, 16, 0.5, 0, 3, 3);

INSERT INTO staStations (stationID, security, dockingCostPerVolume, maxShipVolumeDockable, officeRentalCost, operationID,
                         stationTypeID, corporationID, solarSystemID, constellationID, regionID, stationName, x, y, z,
                         reprocessingEfficiency, reprocessingStationsTake, reprocessingHangarFlag) VALUES
  (60004420, 0.9, 0, 50000000, 10000, 26, 1529, 1000044, 30001407, 20000206, 10000016,
   'Aldermoor I - Navigation Guild Relay', 120010000000, 0, 30005000000, 0.5, 0.05, 4),
  (60004421, 0.6, 0, 50000000, 12000, 27, 1531, 1000045, 30001408, 20000206, 10000016,
   'Brask I - Ore Collective Harbor', 90010000000, 0, -40005000000, 0.5, 0.05, 4),
  (60004422, 0.3, 0, 50000000, 8000, 26, 1529, 1000046, 30001409, 20000207, 10000016,
   'Cindral I - Moon 1 - Merchant House Relay', 150300100000, 0, 60200050000, 0.5, 0.05, 4);
