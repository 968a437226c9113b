-- Manufacturing: the assembly lines of each installation and the jobs installed on them. Times are
-- BIGINT UNSIGNED file times, money is DOUBLE.

-- One row per line; nextFreeTime is when the latest job installed on it ends. restrictionMask: 1 the
-- character security bounds apply, 4 only the owning corporation, 8 only the owning alliance.
CREATE TABLE ramAssemblyLines (
  assemblyLineID               INT NOT NULL,
  assemblyLineTypeID           INT NOT NULL DEFAULT 0,
  containerID                  INT NOT NULL DEFAULT 0,
  nextFreeTime                 BIGINT UNSIGNED NOT NULL DEFAULT 0,
  UIGroupingID                 INT NOT NULL DEFAULT 0,
  costInstall                  DOUBLE NOT NULL DEFAULT 0,
  costPerHour                  DOUBLE NOT NULL DEFAULT 0,
  restrictionMask              INT NOT NULL DEFAULT 0,
  discountPerGoodStandingPoint DOUBLE NOT NULL DEFAULT 0,
  surchargePerBadStandingPoint DOUBLE NOT NULL DEFAULT 0,
  minimumStanding              DOUBLE NOT NULL DEFAULT 0,
  minimumCharSecurity          DOUBLE NOT NULL DEFAULT 0,
  minimumCorpSecurity          DOUBLE NOT NULL DEFAULT 0,
  maximumCharSecurity          DOUBLE NOT NULL DEFAULT 0,
  maximumCorpSecurity          DOUBLE NOT NULL DEFAULT 0,
  ownerID                      INT NOT NULL DEFAULT 0,
  activityID                   INT NOT NULL DEFAULT 0,
  PRIMARY KEY (assemblyLineID),
  KEY containerID (containerID),
  KEY assemblyLineTypeID (assemblyLineTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The lines an installation offers, by line type.
CREATE TABLE ramAssemblyLineStations (
  stationID          INT NOT NULL,
  assemblyLineTypeID INT NOT NULL,
  quantity           INT NOT NULL DEFAULT 1,
  stationTypeID      INT NOT NULL DEFAULT 0,
  ownerID            INT NOT NULL DEFAULT 0,
  solarSystemID      INT NOT NULL DEFAULT 0,
  regionID           INT NOT NULL DEFAULT 0,
  PRIMARY KEY (stationID, assemblyLineTypeID),
  KEY ownerID (ownerID),
  KEY regionID (regionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- completedStatusID: 0 running, 1 delivered, 2 cancelled. ownerID is the character, or the
-- corporation of a corporation job; installerID the character.
CREATE TABLE ramJobs (
  jobID                    INT UNSIGNED NOT NULL AUTO_INCREMENT,
  ownerID                  INT NOT NULL DEFAULT 0,
  installerID              INT NOT NULL DEFAULT 0,
  assemblyLineID           INT NOT NULL DEFAULT 0,
  installedItemID          INT NOT NULL DEFAULT 0,
  installTime              BIGINT UNSIGNED NOT NULL DEFAULT 0,
  beginProductionTime      BIGINT UNSIGNED NOT NULL DEFAULT 0,
  pauseProductionTime      BIGINT UNSIGNED NULL DEFAULT NULL,
  endProductionTime        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  description              VARCHAR(255) NOT NULL DEFAULT '',
  runs                     INT UNSIGNED NOT NULL DEFAULT 1,
  outputFlag               INT NOT NULL DEFAULT 4,
  completedStatusID        INT NOT NULL DEFAULT 0,
  installedInSolarSystemID INT NOT NULL DEFAULT 0,
  licensedProductionRuns   INT NOT NULL DEFAULT 0,
  PRIMARY KEY (jobID),
  KEY ownerID (ownerID, completedStatusID),
  KEY installerID (installerID, completedStatusID),
  KEY assemblyLineID (assemblyLineID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
