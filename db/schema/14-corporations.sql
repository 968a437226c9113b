-- Corporations: the offices they rent in stations, the applications characters send them, and the
-- divisions of the NPC corporations (static).

-- One row per rented office, one office per corporation and station; itemID is the office item
-- (entity, type 27, owned by the corporation, in the station); officeFolderID is the station id
-- plus 6000000.
CREATE TABLE crpOffices (
  corporationID  INT NOT NULL,
  stationID      INT NOT NULL,
  itemID         INT NOT NULL,
  typeID         INT NOT NULL DEFAULT 1932,
  officeFolderID INT NOT NULL,
  PRIMARY KEY (itemID),
  UNIQUE KEY corporationStation (corporationID, stationID),
  KEY officeFolderID (officeFolderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One application per corporation and character. status: 0 new, 2 accepted, 4 refused.
-- applicationDateTime is a file time.
CREATE TABLE chrApplications (
  corporationID       INT NOT NULL,
  characterID         INT NOT NULL,
  applicationText     TEXT NOT NULL,
  roles               BIGINT UNSIGNED NOT NULL DEFAULT 0,
  grantableRoles      BIGINT UNSIGNED NOT NULL DEFAULT 0,
  status              INT UNSIGNED NOT NULL DEFAULT 0,
  applicationDateTime BIGINT UNSIGNED NOT NULL DEFAULT 0,
  deleted             TINYINT NOT NULL DEFAULT 0,
  lastCorpUpdaterID   INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (corporationID, characterID),
  KEY characterID (characterID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE crpNPCDivisions (
  divisionID   INT NOT NULL,
  divisionName VARCHAR(100) NOT NULL DEFAULT '',
  description  TEXT NULL,
  leaderType   VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (divisionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
