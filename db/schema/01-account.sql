-- Accounts, server status and live updates.
-- Types follow the row converter: no DECIMAL/DATE/DATETIME/ENUM/SET columns; times are BIGINT file times
-- unless noted, money and positions are DOUBLE, flags TINYINT, text utf8mb4, binary data VARBINARY/BINARY/BLOB.

CREATE TABLE account (
  accountID    INT UNSIGNED NOT NULL AUTO_INCREMENT,
  -- exact match: the login looks the name up as the client sent it (no case folding, trailing blanks count)
  accountName  VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin NOT NULL,
  -- plain password, emptied by the first login once the hash is stored
  password     VARCHAR(255) NOT NULL DEFAULT '',
  -- raw 20-byte SHA-1 digest (not hexadecimal)
  hash         BINARY(20) NULL DEFAULT NULL,
  role         BIGINT UNSIGNED NOT NULL DEFAULT 0,
  online       TINYINT NOT NULL DEFAULT 0,
  banned       TINYINT NOT NULL DEFAULT 0,
  logonCount   INT UNSIGNED NOT NULL DEFAULT 0,
  -- written with now(); kept as the text the database produces ("YYYY-MM-DD HH:MM:SS")
  lastLogin    VARCHAR(32) NULL DEFAULT NULL,
  PRIMARY KEY (accountID),
  UNIQUE KEY accountName (accountName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE srvStatus (
  config_name  VARCHAR(64) NOT NULL,
  config_value BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (config_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE liveupdates (
  updateID        INT NOT NULL AUTO_INCREMENT,
  updateName      VARCHAR(100) NOT NULL DEFAULT '',
  description     TEXT NULL,
  machoVersionMin INT NOT NULL DEFAULT 0,
  machoVersionMax INT NOT NULL DEFAULT 0,
  buildNumberMin  INT NOT NULL DEFAULT 0,
  buildNumberMax  INT NOT NULL DEFAULT 0,
  methodName      VARCHAR(100) NOT NULL DEFAULT '',
  objectID        VARCHAR(100) NOT NULL DEFAULT '',
  codeType        VARCHAR(50) NOT NULL DEFAULT '',
  code            BLOB NULL,
  PRIMARY KEY (updateID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
