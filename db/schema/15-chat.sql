-- Chat: the stored channels (player channels from 200000000 up, corporation channels under the
-- corporation's id) and their stored members. A password is kept only as its salted hash.

CREATE TABLE channels (
  channelID            INT UNSIGNED NOT NULL,
  ownerID              INT UNSIGNED NOT NULL DEFAULT 0,
  displayName          VARCHAR(100) NOT NULL DEFAULT '',
  motd                 TEXT NULL,
  comparisonKey        VARCHAR(100) NULL DEFAULT NULL,
  memberless           TINYINT NOT NULL DEFAULT 0,
  password             VARCHAR(255) NULL DEFAULT NULL,
  mailingList          TINYINT NOT NULL DEFAULT 0,
  cspa                 INT UNSIGNED NOT NULL DEFAULT 0,
  temporary            INT UNSIGNED NOT NULL DEFAULT 0,
  mode                 INT UNSIGNED NOT NULL DEFAULT 0,
  subscribed           TINYINT NOT NULL DEFAULT 1,
  estimatedMemberCount INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (channelID),
  KEY displayName (displayName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE channelChars (
  channelID  INT UNSIGNED NOT NULL,
  corpID     INT UNSIGNED NOT NULL DEFAULT 0,
  charID     INT UNSIGNED NOT NULL,
  allianceID INT UNSIGNED NOT NULL DEFAULT 0,
  role       INT UNSIGNED NOT NULL DEFAULT 0,
  extra      INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (channelID, charID),
  KEY charID (charID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
