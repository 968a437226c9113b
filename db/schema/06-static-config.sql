-- Static configuration data: constants, languages and texts, owner names, wallet and bill labels,
-- industry activities and assembly-line types, planetary schematics, overview defaults.

CREATE TABLE qaxConstants (
  constantID    VARCHAR(100) NOT NULL,
  constantValue BIGINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (constantID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE languages (
  languageID             VARCHAR(8) NOT NULL,
  languageName           VARCHAR(100) NOT NULL DEFAULT '',
  translatedLanguageName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (languageID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Texts of a text group in one language.
CREATE TABLE intro (
  langID    VARCHAR(8) NOT NULL,
  textgroup INT NOT NULL,
  textLabel VARCHAR(100) NOT NULL,
  text      TEXT NULL,
  PRIMARY KEY (langID, textgroup, textLabel)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Names of the owners that are not player characters (factions, NPC corporations and characters,
-- player corporations once founded). Written with REPLACE by the corporation registry.
CREATE TABLE qaxStaticOwners (
  ownerID   INT NOT NULL,
  ownerName VARCHAR(100) NOT NULL DEFAULT '',
  typeID    INT NOT NULL DEFAULT 0,
  PRIMARY KEY (ownerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The bulk owners table is the same list.
CREATE VIEW cacheOwners AS SELECT ownerID, ownerName, typeID FROM qaxStaticOwners;

CREATE TABLE ownerIcons (
  ownerID INT NOT NULL,
  iconID  INT NOT NULL DEFAULT 0,
  PRIMARY KEY (ownerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE alliance_ShortNames (
  allianceID INT NOT NULL,
  shortName  VARCHAR(16) NOT NULL DEFAULT '',
  PRIMARY KEY (allianceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE billTypes (
  billTypeID   INT NOT NULL,
  billTypeName VARCHAR(100) NOT NULL DEFAULT '',
  description  TEXT NULL,
  PRIMARY KEY (billTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Wallet journal entry types.
CREATE TABLE market_refTypes (
  refTypeID   INT NOT NULL,
  refTypeText VARCHAR(100) NOT NULL DEFAULT '',
  description TEXT NULL,
  PRIMARY KEY (refTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Wallet account keys (1000 is the cash wallet).
CREATE TABLE market_keyMap (
  accountKey  INT NOT NULL,
  accountType VARCHAR(50) NOT NULL DEFAULT '',
  accountName VARCHAR(100) NOT NULL DEFAULT '',
  description TEXT NULL,
  PRIMARY KEY (accountKey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ramActivities (
  activityID   INT NOT NULL,
  activityName VARCHAR(100) NOT NULL DEFAULT '',
  iconNo       VARCHAR(16) NULL DEFAULT NULL,
  description  TEXT NULL,
  published    TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (activityID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ramAssemblyLineTypes (
  assemblyLineTypeID     INT NOT NULL,
  assemblyLineTypeName   VARCHAR(100) NOT NULL DEFAULT '',
  description            TEXT NULL,
  baseTimeMultiplier     DOUBLE NOT NULL DEFAULT 1,
  baseMaterialMultiplier DOUBLE NOT NULL DEFAULT 1,
  volume                 DOUBLE NOT NULL DEFAULT 0,
  activityID             INT NOT NULL DEFAULT 0,
  minCostPerHour         DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (assemblyLineTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ramAssemblyLineTypeDetailPerCategory (
  assemblyLineTypeID INT NOT NULL,
  categoryID         INT NOT NULL,
  timeMultiplier     DOUBLE NOT NULL DEFAULT 1,
  materialMultiplier DOUBLE NOT NULL DEFAULT 1,
  PRIMARY KEY (assemblyLineTypeID, categoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ramAssemblyLineTypeDetailPerGroup (
  assemblyLineTypeID INT NOT NULL,
  groupID            INT NOT NULL,
  timeMultiplier     DOUBLE NOT NULL DEFAULT 1,
  materialMultiplier DOUBLE NOT NULL DEFAULT 1,
  PRIMARY KEY (assemblyLineTypeID, groupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ramCompletedStatuses (
  completedStatusID   INT NOT NULL,
  completedStatusName VARCHAR(100) NOT NULL DEFAULT '',
  description         TEXT NULL,
  PRIMARY KEY (completedStatusID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE schematics (
  schematicID   INT NOT NULL,
  schematicName VARCHAR(100) NOT NULL DEFAULT '',
  cycleTime     INT NOT NULL DEFAULT 0,
  dataID        INT NOT NULL DEFAULT 0,
  PRIMARY KEY (schematicID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE schematicsPinMap (
  schematicID INT NOT NULL,
  pinTypeID   INT NOT NULL,
  PRIMARY KEY (schematicID, pinTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE schematicsTypeMap (
  schematicID INT NOT NULL,
  typeID      INT NOT NULL,
  quantity    INT NOT NULL DEFAULT 0,
  isInput     TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (schematicID, typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE overviewDefaults (
  dataID            INT NOT NULL DEFAULT 0,
  overviewID        INT NOT NULL,
  overviewName      VARCHAR(100) NOT NULL DEFAULT '',
  overviewShortName VARCHAR(50) NOT NULL DEFAULT '',
  PRIMARY KEY (overviewID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE overviewDefaultGroups (
  overviewID INT NOT NULL,
  groupID    INT NOT NULL,
  PRIMARY KEY (overviewID, groupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
