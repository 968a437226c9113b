-- Static item data: categories, groups, types, type tables, market groups, blueprints, graphics.
-- Type and group ids stay below 32768: item rows carry them as 16-bit columns on the wire.

CREATE TABLE invCategories (
  categoryID   INT NOT NULL,
  categoryName VARCHAR(100) NOT NULL DEFAULT '',
  description  TEXT NULL,
  iconID       INT NULL DEFAULT NULL,
  published    TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (categoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE invGroups (
  groupID              INT NOT NULL,
  categoryID           INT NOT NULL DEFAULT 0,
  groupName            VARCHAR(100) NOT NULL DEFAULT '',
  description          TEXT NULL,
  iconID               INT NULL DEFAULT NULL,
  useBasePrice         TINYINT NOT NULL DEFAULT 0,
  allowManufacture     TINYINT NOT NULL DEFAULT 1,
  allowRecycler        TINYINT NOT NULL DEFAULT 1,
  anchored             TINYINT NOT NULL DEFAULT 0,
  anchorable           TINYINT NOT NULL DEFAULT 0,
  fittableNonSingleton TINYINT NOT NULL DEFAULT 0,
  published            TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (groupID),
  KEY categoryID (categoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- categoryID repeats the group's category (the bulk type table sends it as a plain column).
CREATE TABLE invTypes (
  typeID              INT NOT NULL,
  groupID             INT NOT NULL DEFAULT 0,
  typeName            VARCHAR(100) NOT NULL DEFAULT '',
  description         TEXT NULL,
  graphicID           INT NULL DEFAULT NULL,
  radius              DOUBLE NOT NULL DEFAULT 0,
  mass                DOUBLE NOT NULL DEFAULT 0,
  volume              DOUBLE NOT NULL DEFAULT 0,
  capacity            DOUBLE NOT NULL DEFAULT 0,
  portionSize         INT NOT NULL DEFAULT 1,
  raceID              INT NULL DEFAULT NULL,
  basePrice           DOUBLE NOT NULL DEFAULT 0,
  published           TINYINT NOT NULL DEFAULT 1,
  marketGroupID       INT NULL DEFAULT NULL,
  chanceOfDuplicating DOUBLE NOT NULL DEFAULT 0,
  soundID             INT NULL DEFAULT NULL,
  categoryID          INT NOT NULL DEFAULT 0,
  iconID              INT NULL DEFAULT NULL,
  attributeID         INT NULL DEFAULT NULL,
  dataID              INT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeID),
  KEY groupID (groupID),
  KEY marketGroupID (marketGroupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE invMetaGroups (
  metaGroupID   INT NOT NULL,
  metaGroupName VARCHAR(100) NOT NULL DEFAULT '',
  description   TEXT NULL,
  iconID        INT NULL DEFAULT NULL,
  PRIMARY KEY (metaGroupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE invMetaTypes (
  typeID       INT NOT NULL,
  parentTypeID INT NOT NULL DEFAULT 0,
  metaGroupID  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- What a type reprocesses into.
CREATE TABLE invTypeMaterials (
  typeID         INT NOT NULL,
  materialTypeID INT NOT NULL,
  quantity       INT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeID, materialTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE invTypeReactions (
  reactionTypeID INT NOT NULL,
  input          TINYINT NOT NULL DEFAULT 0,
  typeID         INT NOT NULL,
  quantity       INT NOT NULL DEFAULT 0,
  PRIMARY KEY (reactionTypeID, input, typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Location flags.
CREATE TABLE invFlags (
  flagID   INT NOT NULL,
  flagName VARCHAR(100) NOT NULL DEFAULT '',
  orderID  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (flagID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE invContrabandTypes (
  factionID        INT NOT NULL,
  typeID           INT NOT NULL,
  standingLoss     DOUBLE NOT NULL DEFAULT 0,
  confiscateMinSec DOUBLE NOT NULL DEFAULT 0,
  fineByValue      DOUBLE NOT NULL DEFAULT 0,
  attackMinSec     DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (factionID, typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Market group tree; parentGroupID NULL for a top group.
CREATE TABLE invMarketGroups (
  marketGroupID   INT NOT NULL,
  parentGroupID   INT NULL DEFAULT NULL,
  marketGroupName VARCHAR(100) NOT NULL DEFAULT '',
  description     TEXT NULL,
  graphicID       INT NULL DEFAULT NULL,
  iconID          INT NULL DEFAULT NULL,
  hasTypes        TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (marketGroupID),
  KEY parentGroupID (parentGroupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- wasteFactor is a percentage; DOUBLE so that "wasteFactor / 100" stays a DOUBLE.
CREATE TABLE invBlueprintTypes (
  blueprintTypeID            INT NOT NULL,
  parentBlueprintTypeID      INT NULL DEFAULT NULL,
  productTypeID              INT NOT NULL DEFAULT 0,
  productionTime             INT NOT NULL DEFAULT 0,
  techLevel                  INT NOT NULL DEFAULT 1,
  researchProductivityTime   INT NOT NULL DEFAULT 0,
  researchMaterialTime       INT NOT NULL DEFAULT 0,
  researchCopyTime           INT NOT NULL DEFAULT 0,
  researchTechTime           INT NOT NULL DEFAULT 0,
  productivityModifier       INT NOT NULL DEFAULT 0,
  materialModifier           INT NOT NULL DEFAULT 0,
  wasteFactor                DOUBLE NOT NULL DEFAULT 0,
  chanceOfReverseEngineering DOUBLE NOT NULL DEFAULT 0,
  maxProductionLimit         INT NOT NULL DEFAULT 0,
  PRIMARY KEY (blueprintTypeID),
  KEY productTypeID (productTypeID),
  KEY parentBlueprintTypeID (parentBlueprintTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The bulk blueprint table is the same data under another name.
CREATE VIEW bpTypes AS
  SELECT blueprintTypeID, parentBlueprintTypeID, productTypeID, productionTime, techLevel,
         researchProductivityTime, researchMaterialTime, researchCopyTime, researchTechTime,
         productivityModifier, materialModifier, wasteFactor, chanceOfReverseEngineering, maxProductionLimit
  FROM invBlueprintTypes;

-- Materials and skills an activity needs; typeID is the blueprint type for manufacturing (activity 1).
CREATE TABLE typeActivityMaterials (
  typeID         INT NOT NULL,
  activityID     INT NOT NULL,
  requiredTypeID INT NOT NULL,
  quantity       INT NOT NULL DEFAULT 0,
  damagePerJob   DOUBLE NOT NULL DEFAULT 1,
  recycle        TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (typeID, activityID, requiredTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE VIEW ramTypeRequirements AS
  SELECT typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle FROM typeActivityMaterials;

CREATE TABLE shipTypes (
  shipTypeID   INT NOT NULL,
  weaponTypeID INT NULL DEFAULT NULL,
  miningTypeID INT NULL DEFAULT NULL,
  skillTypeID  INT NULL DEFAULT NULL,
  PRIMARY KEY (shipTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE graphics (
  graphicID         INT NOT NULL,
  graphicFile       VARCHAR(255) NOT NULL DEFAULT '',
  graphicName       VARCHAR(100) NOT NULL DEFAULT '',
  description       TEXT NULL,
  obsolete          TINYINT NOT NULL DEFAULT 0,
  graphicType       VARCHAR(100) NULL DEFAULT NULL,
  collisionFile     VARCHAR(255) NULL DEFAULT NULL,
  paperdollFile     VARCHAR(255) NULL DEFAULT NULL,
  animationTemplate INT NULL DEFAULT NULL,
  collidable        TINYINT NULL DEFAULT NULL,
  explosionID       INT NULL DEFAULT NULL,
  directoryID       INT NULL DEFAULT NULL,
  graphicMinX       DOUBLE NULL DEFAULT NULL,
  graphicMinY       DOUBLE NULL DEFAULT NULL,
  graphicMinZ       DOUBLE NULL DEFAULT NULL,
  graphicMaxX       DOUBLE NULL DEFAULT NULL,
  graphicMaxY       DOUBLE NULL DEFAULT NULL,
  graphicMaxZ       DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (graphicID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Graphics as the config service's GetMultiGraphicsEx lists them.
CREATE TABLE qaxGraphics (
  graphicID   INT NOT NULL,
  url3D       VARCHAR(255) NOT NULL DEFAULT '',
  urlWeb      VARCHAR(255) NOT NULL DEFAULT '',
  icon        VARCHAR(255) NOT NULL DEFAULT '',
  urlSound    VARCHAR(255) NOT NULL DEFAULT '',
  explosionID INT NULL DEFAULT NULL,
  PRIMARY KEY (graphicID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE icons (
  iconID      INT NOT NULL,
  iconFile    VARCHAR(255) NOT NULL DEFAULT '',
  description TEXT NULL,
  obsolete    TINYINT NOT NULL DEFAULT 0,
  iconType    VARCHAR(100) NULL DEFAULT NULL,
  PRIMARY KEY (iconID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE sounds (
  soundID     INT NOT NULL,
  soundFile   VARCHAR(255) NOT NULL DEFAULT '',
  description TEXT NULL,
  obsolete    TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (soundID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
