-- Corporations (NPC and player) and their shares. Player corporations get ids from 98000000 up.

CREATE TABLE corporation (
  corporationID              INT NOT NULL AUTO_INCREMENT,
  corporationName            VARCHAR(100) NOT NULL DEFAULT '',
  description                TEXT NULL,
  tickerName                 VARCHAR(8) NOT NULL DEFAULT '',
  url                        VARCHAR(255) NOT NULL DEFAULT '',
  taxRate                    DOUBLE NOT NULL DEFAULT 0,
  minimumJoinStanding        DOUBLE NOT NULL DEFAULT 0,
  corporationType            INT NOT NULL DEFAULT 0,
  hasPlayerPersonnelManager  TINYINT NOT NULL DEFAULT 0,
  sendCharTerminationMessage TINYINT NOT NULL DEFAULT 1,
  creatorID                  INT NOT NULL DEFAULT 0,
  ceoID                      INT NOT NULL DEFAULT 0,
  stationID                  INT NOT NULL DEFAULT 0,
  raceID                     INT NULL DEFAULT NULL,
  allianceID                 INT NULL DEFAULT 0,
  shares                     BIGINT NOT NULL DEFAULT 1000,
  memberCount                INT NOT NULL DEFAULT 0,
  memberLimit                INT NOT NULL DEFAULT 10,
  allowedMemberRaceIDs       INT NOT NULL DEFAULT 0,
  graphicID                  INT NOT NULL DEFAULT 0,
  shape1                     INT NULL DEFAULT NULL,
  shape2                     INT NULL DEFAULT NULL,
  shape3                     INT NULL DEFAULT NULL,
  color1                     INT NULL DEFAULT NULL,
  color2                     INT NULL DEFAULT NULL,
  color3                     INT NULL DEFAULT NULL,
  typeface                   VARCHAR(100) NULL DEFAULT NULL,
  division1                  VARCHAR(100) NULL DEFAULT NULL,
  division2                  VARCHAR(100) NULL DEFAULT NULL,
  division3                  VARCHAR(100) NULL DEFAULT NULL,
  division4                  VARCHAR(100) NULL DEFAULT NULL,
  division5                  VARCHAR(100) NULL DEFAULT NULL,
  division6                  VARCHAR(100) NULL DEFAULT NULL,
  division7                  VARCHAR(100) NULL DEFAULT NULL,
  deleted                    TINYINT NOT NULL DEFAULT 0,
  balance                    DOUBLE NOT NULL DEFAULT 0,
  -- Names and tickers are unique with case and blanks ignored (the collation ignores case);
  -- a closed corporation keeps its name.
  nameKey                    VARCHAR(100) AS (REGEXP_REPLACE(corporationName, '[[:space:]]+', '')) STORED,
  tickerKey                  VARCHAR(8) AS (REGEXP_REPLACE(tickerName, '[[:space:]]+', '')) STORED,
  PRIMARY KEY (corporationID),
  KEY stationID (stationID),
  KEY tickerName (tickerName),
  UNIQUE KEY nameKey (nameKey),
  UNIQUE KEY tickerKey (tickerKey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci AUTO_INCREMENT=98000000;

CREATE TABLE crpCharShares (
  characterID   INT NOT NULL,
  corporationID INT NOT NULL,
  shares        BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (characterID, corporationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
