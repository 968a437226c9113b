-- Static dogma data: units, attribute types, effects and the attribute and effect values of each type.

CREATE TABLE qaxUnits (
  unitID      INT NOT NULL,
  unitName    VARCHAR(100) NOT NULL DEFAULT '',
  displayName VARCHAR(50) NOT NULL DEFAULT '',
  description TEXT NULL,
  PRIMARY KEY (unitID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE dgmAttributeTypes (
  attributeID          INT NOT NULL,
  attributeName        VARCHAR(100) NOT NULL DEFAULT '',
  attributeCategory    INT NOT NULL DEFAULT 0,
  description          TEXT NULL,
  maxAttributeID       INT NULL DEFAULT NULL,
  attributeIdx         INT NULL DEFAULT NULL,
  graphicID            INT NULL DEFAULT NULL,
  chargeRechargeTimeID INT NULL DEFAULT NULL,
  defaultValue         DOUBLE NOT NULL DEFAULT 0,
  published            TINYINT NOT NULL DEFAULT 1,
  unitID               INT NULL DEFAULT NULL,
  displayName          VARCHAR(100) NOT NULL DEFAULT '',
  stackable            TINYINT NOT NULL DEFAULT 1,
  highIsGood           TINYINT NOT NULL DEFAULT 1,
  iconID               INT NULL DEFAULT NULL,
  dataID               INT NOT NULL DEFAULT 0,
  PRIMARY KEY (attributeID),
  UNIQUE KEY attributeName (attributeName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The bulk attribute table is the same data under another name.
CREATE VIEW dgmattribs AS
  SELECT attributeID, attributeName, attributeCategory, description, maxAttributeID, attributeIdx, graphicID,
         chargeRechargeTimeID, defaultValue, published, unitID, displayName, stackable, highIsGood, iconID, dataID
  FROM dgmAttributeTypes;

-- Effects. Both spellings of the warp flag and "disallowAutoRepeate" are columns the queries name.
CREATE TABLE dgmEffects (
  effectID                       INT NOT NULL,
  effectName                     VARCHAR(100) NOT NULL DEFAULT '',
  effectCategory                 INT NOT NULL DEFAULT 0,
  preExpression                  INT NULL DEFAULT NULL,
  postExpression                 INT NULL DEFAULT NULL,
  description                    TEXT NULL,
  guid                           VARCHAR(100) NULL DEFAULT NULL,
  graphicID                      INT NULL DEFAULT NULL,
  iconID                         INT NULL DEFAULT NULL,
  isOffensive                    TINYINT NOT NULL DEFAULT 0,
  isAssistance                   TINYINT NOT NULL DEFAULT 0,
  durationAttributeID            INT NULL DEFAULT NULL,
  trackingSpeedAttributeID       INT NULL DEFAULT NULL,
  dischargeAttributeID           INT NULL DEFAULT NULL,
  rangeAttributeID               INT NULL DEFAULT NULL,
  falloffAttributeID             INT NULL DEFAULT NULL,
  disallowAutoRepeate            TINYINT NOT NULL DEFAULT 0,
  published                      TINYINT NOT NULL DEFAULT 0,
  displayName                    VARCHAR(100) NOT NULL DEFAULT '',
  isWarpSafe                     TINYINT NOT NULL DEFAULT 0,
  isWarpStable                   TINYINT NOT NULL DEFAULT 0,
  rangeChance                    TINYINT NOT NULL DEFAULT 0,
  electronicChance               TINYINT NOT NULL DEFAULT 0,
  propulsionChance               TINYINT NOT NULL DEFAULT 0,
  distribution                   TINYINT NULL DEFAULT NULL,
  sfxName                        VARCHAR(100) NULL DEFAULT NULL,
  npcUsageChanceAttributeID      INT NULL DEFAULT NULL,
  npcActivationChanceAttributeID INT NULL DEFAULT NULL,
  fittingUsageChanceAttributeID  INT NULL DEFAULT NULL,
  PRIMARY KEY (effectID),
  KEY effectName (effectName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE VIEW dgmeffects AS SELECT * FROM dgmEffects;

-- Read by position at start-up ("SELECT * ... ORDER BY typeID"): the column order is fixed.
-- valueInt is set for integer values, valueFloat otherwise.
CREATE TABLE dgmTypeAttributes (
  typeID      INT NOT NULL,
  attributeID INT NOT NULL,
  valueInt    INT NULL DEFAULT NULL,
  valueFloat  DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (typeID, attributeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE dgmTypeEffects (
  typeID    INT NOT NULL,
  effectID  INT NOT NULL,
  isDefault TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeID, effectID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
