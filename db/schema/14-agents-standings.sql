-- The static side of NPC characters (agents): where they sit and their gender.
CREATE TABLE characterStatic (
  characterID   INT NOT NULL,
  stationID     INT NULL DEFAULT NULL,
  corporationID INT NOT NULL DEFAULT 0,
  gender        TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (characterID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Standings of NPC organisations towards each other, and of corporations towards others.
CREATE TABLE npcStandings (
  fromID   INT NOT NULL,
  toID     INT NOT NULL,
  standing DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (fromID, toID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE crpStandings (
  corporationID INT NOT NULL,
  toID          INT NOT NULL,
  standing      DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (corporationID, toID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
