-- Items: the item table, item attributes, blueprint data and drones in space.
-- Static owners (factions, NPC corporations and characters, the alliance) and the solar systems have
-- rows of their own below 140000000; every item the server creates gets an id from 140000000 up,
-- outside the static map ranges 10000000-63999999.

CREATE TABLE entity (
  itemID     INT NOT NULL AUTO_INCREMENT,
  itemName   VARCHAR(255) NOT NULL DEFAULT '',
  typeID     INT NOT NULL DEFAULT 0,
  ownerID    INT NULL DEFAULT NULL,
  locationID INT NULL DEFAULT NULL,
  flag       INT NOT NULL DEFAULT 0,
  contraband TINYINT NOT NULL DEFAULT 0,
  singleton  TINYINT NOT NULL DEFAULT 0,
  quantity   INT UNSIGNED NOT NULL DEFAULT 1,
  x          DOUBLE NOT NULL DEFAULT 0,
  y          DOUBLE NOT NULL DEFAULT 0,
  z          DOUBLE NOT NULL DEFAULT 0,
  customInfo TEXT NULL,
  PRIMARY KEY (itemID),
  KEY locationID (locationID, flag),
  KEY ownerID (ownerID),
  KEY typeID (typeID),
  KEY itemName (itemName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci AUTO_INCREMENT=140000000;

-- Read by position ("SELECT * ..."): the column order is fixed. REPLACE relies on the primary key.
CREATE TABLE entity_attributes (
  itemID      INT NOT NULL,
  attributeID INT NOT NULL,
  valueInt    BIGINT NULL DEFAULT NULL,
  valueFloat  DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (itemID, attributeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Per-item blueprint data; blueprintID is the entity itemID.
CREATE TABLE invBlueprints (
  blueprintID                     INT NOT NULL,
  copy                            TINYINT NOT NULL DEFAULT 0,
  materialLevel                   INT UNSIGNED NOT NULL DEFAULT 0,
  productivityLevel               INT UNSIGNED NOT NULL DEFAULT 0,
  licensedProductionRunsRemaining INT NOT NULL DEFAULT -1,
  PRIMARY KEY (blueprintID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE droneState (
  droneID           INT NOT NULL,
  solarSystemID     INT NOT NULL DEFAULT 0,
  ownerID           INT NOT NULL DEFAULT 0,
  controllerID      INT NOT NULL DEFAULT 0,
  activityState     INT NOT NULL DEFAULT 0,
  typeID            INT NOT NULL DEFAULT 0,
  controllerOwnerID INT NOT NULL DEFAULT 0,
  PRIMARY KEY (droneID),
  KEY solarSystemID (solarSystemID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Names of static map objects and of owners (items of category 1: characters, corporations,
-- factions, alliances), with their groups.
CREATE VIEW qaxNames AS
  SELECT itemID, itemName, typeID, groupID FROM mapDenormalize
  UNION ALL
  SELECT e.itemID, e.itemName, e.typeID, t.groupID
  FROM entity e
  JOIN invTypes t ON t.typeID = e.typeID
  JOIN invGroups g ON g.groupID = t.groupID
  WHERE g.categoryID = 1;
