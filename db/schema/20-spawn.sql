-- NPC spawns: where in a system (spawns and their bound points), which group of NPC types (spawnGroups and
-- their lines). spawnTimer is a Unix time in seconds, the respawn times are seconds.
CREATE TABLE spawnGroups (
  spawnGroupID   INT UNSIGNED NOT NULL,
  spawnGroupName VARCHAR(100) NOT NULL DEFAULT '',
  formation      INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (spawnGroupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A group may list one NPC type on several lines (another chance, another owner):
-- the invisible row number is the key, and keeps the lines in the order given.
CREATE TABLE spawnGroupEntries (
  rowID         INT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  spawnGroupID  INT UNSIGNED NOT NULL,
  npcTypeID     INT UNSIGNED NOT NULL,
  quantity      INT UNSIGNED NOT NULL DEFAULT 1,
  probability   DOUBLE NOT NULL DEFAULT 1,
  ownerID       INT UNSIGNED NOT NULL DEFAULT 0,
  corporationID INT UNSIGNED NOT NULL DEFAULT 0,
  KEY spawnGroupID (spawnGroupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE spawns (
  spawnID        INT UNSIGNED NOT NULL,
  spawnGroupID   INT UNSIGNED NOT NULL,
  spawnBoundType INT UNSIGNED NOT NULL DEFAULT 0,
  spawnTimer     INT UNSIGNED NOT NULL DEFAULT 0,
  respawnTimeMin INT UNSIGNED NOT NULL DEFAULT 0,
  respawnTimeMax INT UNSIGNED NOT NULL DEFAULT 0,
  solarSystemID  INT UNSIGNED NOT NULL,
  PRIMARY KEY (spawnID),
  KEY solarSystemID (solarSystemID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE spawnBounds (
  spawnID    INT UNSIGNED NOT NULL,
  pointIndex INT UNSIGNED NOT NULL,
  x          DOUBLE NOT NULL DEFAULT 0,
  y          DOUBLE NOT NULL DEFAULT 0,
  z          DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (spawnID, pointIndex)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
