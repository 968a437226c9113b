-- Industry in Aldermoor: the navigation guild's station 60004420 offers one assembly line of each
-- activity (manufacturing of modules, productivity and material research, copying), open to everyone;
-- Brask's station a hull line. Arlen Voss has the hull reinforcer blueprint (140000008) and enough
-- minerals for a few runs in the station hangar. Character types carry the industry attributes.

INSERT INTO market_refTypes (refTypeID, refTypeText, description) VALUES
  (56, 'Manufacturing', 'Cost of installing an industry job');

INSERT INTO dgmAttributeTypes (attributeID, attributeName, attributeCategory, description, defaultValue, published,
                               unitID, displayName, stackable, highIsGood) VALUES
  (196, 'manufactureSlotLimit',           1, 'Manufacturing jobs at once',              1, 1, NULL, 'Manufacturing slots', 1, 1),
  (219, 'manufactureTimeMultiplier',      1, 'Share of the time a run takes',           1, 1, 104,  'Manufacturing time',  1, 0),
  (363, 'manufacturingTimeBonusOrsathi',  1, 'Time of Orsathi products, in percent',    100, 1, NULL, 'Orsathi production', 1, 0),
  (364, 'manufacturingTimeBonusHalvari',  1, 'Time of Halvari products, in percent',    100, 1, NULL, 'Halvari production', 1, 0),
  (365, 'manufacturingTimeBonusDeluan',   1, 'Time of Deluan products, in percent',     100, 1, NULL, 'Deluan production',  1, 0),
  (366, 'manufacturingTimeBonusCorveni',  1, 'Time of Corveni products, in percent',    100, 1, NULL, 'Corveni production', 1, 0),
  (369, 'manufactureCostMultiplier',      1, 'Share of the materials a run uses',       1, 1, 104,  'Material use',        1, 0),
  (385, 'productivityResearchTimeFactor', 1, 'Share of the time productivity research takes', 1, 1, 104, 'Productivity research', 1, 0),
  (386, 'researchMaterialValue',          1, 'Materials research uses, in percent',     100, 1, NULL, 'Research materials', 1, 0),
  (387, 'copyTimeFactor',                 1, 'Share of the time copying takes',         1, 1, 104,  'Copying time',        1, 0),
  (398, 'materialResearchTimeFactor',     1, 'Share of the time material research takes', 1, 1, 104, 'Material research', 1, 0),
  (467, 'maxLaboratorySlots',             1, 'Research jobs at once',                   1, 1, NULL, 'Research slots',      1, 1);

INSERT INTO dgmTypeAttributes (typeID, attributeID, valueInt, valueFloat) VALUES
  (1373, 196, 1, NULL), (1373, 467, 1, NULL), (1373, 369, NULL, 1.0), (1373, 219, NULL, 1.0), (1373, 363, 100, NULL),
  (1373, 364, 100, NULL), (1373, 365, 100, NULL), (1373, 366, 100, NULL), (1373, 385, NULL, 1.0), (1373, 386, 100, NULL),
  (1373, 387, NULL, 1.0), (1373, 398, NULL, 1.0),
  (1374, 196, 1, NULL), (1374, 467, 1, NULL), (1374, 369, NULL, 1.0), (1374, 219, NULL, 1.0), (1374, 363, 100, NULL),
  (1374, 364, 100, NULL), (1374, 365, 100, NULL), (1374, 366, 100, NULL), (1374, 385, NULL, 1.0), (1374, 386, 100, NULL),
  (1374, 387, NULL, 1.0), (1374, 398, NULL, 1.0),
  (1376, 196, 1, NULL), (1376, 467, 1, NULL), (1376, 369, NULL, 1.0), (1376, 219, NULL, 1.0), (1376, 363, 100, NULL),
  (1376, 364, 100, NULL), (1376, 365, 100, NULL), (1376, 366, 100, NULL), (1376, 385, NULL, 1.0), (1376, 386, 100, NULL),
  (1376, 387, NULL, 1.0), (1376, 398, NULL, 1.0),
  (1378, 196, 1, NULL), (1378, 467, 1, NULL), (1378, 369, NULL, 1.0), (1378, 219, NULL, 1.0), (1378, 363, 100, NULL),
  (1378, 364, 100, NULL), (1378, 365, 100, NULL), (1378, 366, 100, NULL), (1378, 385, NULL, 1.0), (1378, 386, 100, NULL),
  (1378, 387, NULL, 1.0), (1378, 398, NULL, 1.0);

-- Research and copying lines work on blueprints (category 9).
INSERT INTO ramAssemblyLineTypes (assemblyLineTypeID, assemblyLineTypeName, description, baseTimeMultiplier,
                                  baseMaterialMultiplier, volume, activityID, minCostPerHour) VALUES
  (31, 'Productivity Laboratory', 'Shortens production times.', 1, 1, 0, 3, NULL),
  (32, 'Material Laboratory',     'Lowers material waste.',     1, 1, 0, 4, NULL),
  (33, 'Copying Laboratory',      'Copies blueprints.',         1, 1, 0, 5, NULL);

INSERT INTO ramAssemblyLineTypeDetailPerCategory (assemblyLineTypeID, categoryID, timeMultiplier, materialMultiplier) VALUES
  (31, 9, 1, 1),
  (32, 9, 1, 1),
  (33, 9, 1, 1);

INSERT INTO ramAssemblyLines (assemblyLineID, assemblyLineTypeID, containerID, nextFreeTime, UIGroupingID, costInstall,
                              costPerHour, restrictionMask, discountPerGoodStandingPoint, surchargePerBadStandingPoint,
                              minimumStanding, minimumCharSecurity, minimumCorpSecurity, maximumCharSecurity,
                              maximumCorpSecurity, ownerID, activityID) VALUES
  (1001, 10, 60004420, 0, 0, 1000, 500, 0, 0, 0, 0, -10, -10, 10, 10, 1000044, 1),
  (1002, 31, 60004420, 0, 0, 2000, 800, 0, 0, 0, 0, -10, -10, 10, 10, 1000044, 3),
  (1003, 32, 60004420, 0, 0, 2000, 800, 0, 0, 0, 0, -10, -10, 10, 10, 1000044, 4),
  (1004, 33, 60004420, 0, 0, 1500, 600, 0, 0, 0, 0, -10, -10, 10, 10, 1000044, 5),
  (1101, 11, 60004421, 0, 0, 5000, 1500, 0, 0, 0, 0, -10, -10, 10, 10, 1000045, 1);

INSERT INTO ramAssemblyLineStations (stationID, assemblyLineTypeID, quantity, stationTypeID, ownerID, solarSystemID,
                                     regionID) VALUES
  (60004420, 10, 1, 1529, 1000044, 30001407, 10000016),
  (60004420, 31, 1, 1529, 1000044, 30001407, 10000016),
  (60004420, 32, 1, 1529, 1000044, 30001407, 10000016),
  (60004420, 33, 1, 1529, 1000044, 30001407, 10000016),
  (60004421, 11, 1, 1531, 1000045, 30001408, 10000016);

-- Minerals for the hull reinforcer (300 Corundil and 50 Velmarite a run).
INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, contraband, singleton, quantity, x, y, z, customInfo) VALUES
  (140000300, 'Corundil',  34, 140000001, 60004420, 4, 0, 0, 1500, 0, 0, 0, ''),
  (140000301, 'Velmarite', 35, 140000001, 60004420, 4, 0, 0, 250,  0, 0, 0, '');
