-- Static map: regions, constellations, solar systems, every celestial object, jumps, stations.
-- Id ranges: regions 10000000-19999999, constellations 20000000-29999999, solar systems 30000000-39999999,
-- celestials 40000000-49999999, stargates 50000000-59999999, stations 60000000-63999999.

CREATE TABLE mapRegions (
  regionID   INT NOT NULL,
  regionName VARCHAR(100) NOT NULL DEFAULT '',
  x          DOUBLE NOT NULL DEFAULT 0,
  y          DOUBLE NOT NULL DEFAULT 0,
  z          DOUBLE NOT NULL DEFAULT 0,
  xMin       DOUBLE NOT NULL DEFAULT 0,
  xMax       DOUBLE NOT NULL DEFAULT 0,
  yMin       DOUBLE NOT NULL DEFAULT 0,
  yMax       DOUBLE NOT NULL DEFAULT 0,
  zMin       DOUBLE NOT NULL DEFAULT 0,
  zMax       DOUBLE NOT NULL DEFAULT 0,
  factionID  INT NULL DEFAULT NULL,
  radius     DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (regionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE mapConstellations (
  regionID          INT NOT NULL DEFAULT 0,
  constellationID   INT NOT NULL,
  constellationName VARCHAR(100) NOT NULL DEFAULT '',
  x                 DOUBLE NOT NULL DEFAULT 0,
  y                 DOUBLE NOT NULL DEFAULT 0,
  z                 DOUBLE NOT NULL DEFAULT 0,
  xMin              DOUBLE NOT NULL DEFAULT 0,
  xMax              DOUBLE NOT NULL DEFAULT 0,
  yMin              DOUBLE NOT NULL DEFAULT 0,
  yMax              DOUBLE NOT NULL DEFAULT 0,
  zMin              DOUBLE NOT NULL DEFAULT 0,
  zMax              DOUBLE NOT NULL DEFAULT 0,
  factionID         INT NULL DEFAULT NULL,
  radius            DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (constellationID),
  KEY regionID (regionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- securityClass is a short text (NULL reads as empty); the seven flags are 0/1.
CREATE TABLE mapSolarSystems (
  regionID        INT NOT NULL DEFAULT 0,
  constellationID INT NOT NULL DEFAULT 0,
  solarSystemID   INT NOT NULL,
  solarSystemName VARCHAR(100) NOT NULL DEFAULT '',
  x               DOUBLE NOT NULL DEFAULT 0,
  y               DOUBLE NOT NULL DEFAULT 0,
  z               DOUBLE NOT NULL DEFAULT 0,
  xMin            DOUBLE NOT NULL DEFAULT 0,
  xMax            DOUBLE NOT NULL DEFAULT 0,
  yMin            DOUBLE NOT NULL DEFAULT 0,
  yMax            DOUBLE NOT NULL DEFAULT 0,
  zMin            DOUBLE NOT NULL DEFAULT 0,
  zMax            DOUBLE NOT NULL DEFAULT 0,
  luminosity      DOUBLE NOT NULL DEFAULT 0,
  border          TINYINT NOT NULL DEFAULT 0,
  fringe          TINYINT NOT NULL DEFAULT 0,
  corridor        TINYINT NOT NULL DEFAULT 0,
  hub             TINYINT NOT NULL DEFAULT 0,
  international   TINYINT NOT NULL DEFAULT 0,
  regional        TINYINT NOT NULL DEFAULT 0,
  constellation   TINYINT NOT NULL DEFAULT 0,
  security        DOUBLE NOT NULL DEFAULT 0,
  factionID       INT NULL DEFAULT NULL,
  radius          DOUBLE NOT NULL DEFAULT 0,
  sunTypeID       INT NOT NULL DEFAULT 0,
  securityClass   VARCHAR(4) NULL DEFAULT NULL,
  PRIMARY KEY (solarSystemID),
  KEY constellationID (constellationID),
  KEY regionID (regionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Every static map object: regions, constellations and solar systems (solarSystemID NULL), and the
-- suns, planets, moons, belts, stargates and stations of each system.
CREATE TABLE mapDenormalize (
  itemID          INT NOT NULL,
  typeID          INT NOT NULL DEFAULT 0,
  groupID         INT NOT NULL DEFAULT 0,
  solarSystemID   INT NULL DEFAULT NULL,
  constellationID INT NULL DEFAULT NULL,
  regionID        INT NULL DEFAULT NULL,
  orbitID         INT NULL DEFAULT NULL,
  x               DOUBLE NOT NULL DEFAULT 0,
  y               DOUBLE NOT NULL DEFAULT 0,
  z               DOUBLE NOT NULL DEFAULT 0,
  radius          DOUBLE NULL DEFAULT NULL,
  itemName        VARCHAR(100) NOT NULL DEFAULT '',
  security        DOUBLE NULL DEFAULT NULL,
  celestialIndex  TINYINT UNSIGNED NULL DEFAULT NULL,
  orbitIndex      TINYINT UNSIGNED NULL DEFAULT NULL,
  PRIMARY KEY (itemID),
  KEY solarSystemID (solarSystemID),
  KEY constellationID (constellationID),
  KEY regionID (regionID),
  KEY typeID (typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per stargate: the gate it leads to.
CREATE TABLE mapJumps (
  stargateID  INT NOT NULL,
  celestialID INT NOT NULL,
  PRIMARY KEY (stargateID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE mapCelestialStatistics (
  celestialID    INT NOT NULL,
  temperature    DOUBLE NULL DEFAULT NULL,
  spectralClass  VARCHAR(16) NULL DEFAULT NULL,
  luminosity     DOUBLE NULL DEFAULT NULL,
  age            DOUBLE NULL DEFAULT NULL,
  life           DOUBLE NULL DEFAULT NULL,
  orbitRadius    DOUBLE NULL DEFAULT NULL,
  eccentricity   DOUBLE NULL DEFAULT NULL,
  massDust       DOUBLE NULL DEFAULT NULL,
  massGas        DOUBLE NULL DEFAULT NULL,
  fragmented     TINYINT NULL DEFAULT NULL,
  density        DOUBLE NULL DEFAULT NULL,
  surfaceGravity DOUBLE NULL DEFAULT NULL,
  escapeVelocity DOUBLE NULL DEFAULT NULL,
  orbitPeriod    DOUBLE NULL DEFAULT NULL,
  rotationRate   DOUBLE NULL DEFAULT NULL,
  locked         TINYINT NULL DEFAULT NULL,
  pressure       DOUBLE NULL DEFAULT NULL,
  radius         DOUBLE NULL DEFAULT NULL,
  mass           DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (celestialID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE mapCelestialDescriptions (
  celestialID INT NOT NULL,
  description TEXT NULL,
  PRIMARY KEY (celestialID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE mapLocationWormholeClasses (
  locationID      INT NOT NULL,
  wormholeClassID INT NOT NULL DEFAULT 0,
  PRIMARY KEY (locationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE locationScenes (
  locationID INT NOT NULL,
  sceneID    INT NOT NULL DEFAULT 0,
  PRIMARY KEY (locationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The named static locations (regions, constellations, solar systems) under the two names the
-- bulk tables use.
CREATE VIEW qaxStaticLocations AS
  SELECT itemID AS locationID, itemName AS locationName, x, y, z
  FROM mapDenormalize WHERE groupID IN (3, 4, 5);

CREATE VIEW cacheLocations AS
  SELECT locationID, locationName, x, y, z FROM qaxStaticLocations;

-- officeRentalCost is whole credits; security is the station's security level.
CREATE TABLE staStations (
  stationID                INT NOT NULL,
  security                 DOUBLE NOT NULL DEFAULT 0,
  dockingCostPerVolume     DOUBLE NOT NULL DEFAULT 0,
  maxShipVolumeDockable    DOUBLE NOT NULL DEFAULT 0,
  officeRentalCost         INT NOT NULL DEFAULT 0,
  operationID              INT NOT NULL DEFAULT 0,
  stationTypeID            INT NOT NULL DEFAULT 0,
  corporationID            INT NOT NULL DEFAULT 0,
  solarSystemID            INT NOT NULL DEFAULT 0,
  constellationID          INT NOT NULL DEFAULT 0,
  regionID                 INT NOT NULL DEFAULT 0,
  stationName              VARCHAR(100) NOT NULL DEFAULT '',
  x                        DOUBLE NOT NULL DEFAULT 0,
  y                        DOUBLE NOT NULL DEFAULT 0,
  z                        DOUBLE NOT NULL DEFAULT 0,
  reprocessingEfficiency   DOUBLE NOT NULL DEFAULT 0,
  reprocessingStationsTake DOUBLE NOT NULL DEFAULT 0,
  reprocessingHangarFlag   INT NOT NULL DEFAULT 4,
  PRIMARY KEY (stationID),
  KEY solarSystemID (solarSystemID),
  KEY corporationID (corporationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE staStationTypes (
  stationTypeID          INT NOT NULL,
  dockEntryX             DOUBLE NOT NULL DEFAULT 0,
  dockEntryY             DOUBLE NOT NULL DEFAULT 0,
  dockEntryZ             DOUBLE NOT NULL DEFAULT 0,
  dockOrientationX       DOUBLE NOT NULL DEFAULT 0,
  dockOrientationY       DOUBLE NOT NULL DEFAULT 0,
  dockOrientationZ       DOUBLE NOT NULL DEFAULT 0,
  operationID            INT NULL DEFAULT NULL,
  officeSlots            INT NULL DEFAULT NULL,
  reprocessingEfficiency DOUBLE NULL DEFAULT NULL,
  conquerable            TINYINT NOT NULL DEFAULT 0,
  hangarGraphicID        INT NULL DEFAULT NULL,
  dockingBayGraphicID    INT NULL DEFAULT NULL,
  PRIMARY KEY (stationTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
