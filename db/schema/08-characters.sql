-- Player characters: character data and appearance, corporation employment, skill queue,
-- standings and bookmarks. File times (100 ns units since 1601) are BIGINT UNSIGNED.

-- characterID is the entity itemID of the character item. There is no allianceID column: the
-- alliance is the corporation's.
CREATE TABLE character_ (
  characterID         INT NOT NULL,
  accountID           INT UNSIGNED NULL DEFAULT NULL,
  title               VARCHAR(100) NOT NULL DEFAULT '',
  description         TEXT NULL,
  bounty              DOUBLE NOT NULL DEFAULT 0,
  balance             DOUBLE NOT NULL DEFAULT 0,
  securityRating      DOUBLE NOT NULL DEFAULT 0,
  petitionMessage     VARCHAR(255) NOT NULL DEFAULT '',
  logonMinutes        INT UNSIGNED NOT NULL DEFAULT 0,
  corporationID       INT NOT NULL DEFAULT 0,
  corpRole            BIGINT UNSIGNED NOT NULL DEFAULT 0,
  rolesAtAll          BIGINT UNSIGNED NOT NULL DEFAULT 0,
  rolesAtBase         BIGINT UNSIGNED NOT NULL DEFAULT 0,
  rolesAtHQ           BIGINT UNSIGNED NOT NULL DEFAULT 0,
  rolesAtOther        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  corporationDateTime BIGINT UNSIGNED NOT NULL DEFAULT 0,
  startDateTime       BIGINT UNSIGNED NOT NULL DEFAULT 0,
  createDateTime      BIGINT UNSIGNED NOT NULL DEFAULT 0,
  ancestryID          INT NOT NULL DEFAULT 0,
  careerID            INT NOT NULL DEFAULT 0,
  schoolID            INT NOT NULL DEFAULT 0,
  careerSpecialityID  INT NOT NULL DEFAULT 0,
  gender              TINYINT NOT NULL DEFAULT 0,
  stationID           INT NOT NULL DEFAULT 0,
  solarSystemID       INT NOT NULL DEFAULT 0,
  constellationID     INT NOT NULL DEFAULT 0,
  regionID            INT NOT NULL DEFAULT 0,
  online              TINYINT NOT NULL DEFAULT 0,
  -- appearance: 12 ids (5 optional), 9 required reals, 16 optional morph reals
  accessoryID         INT UNSIGNED NULL DEFAULT NULL,
  beardID             INT UNSIGNED NULL DEFAULT NULL,
  costumeID           INT UNSIGNED NOT NULL DEFAULT 0,
  decoID              INT UNSIGNED NULL DEFAULT NULL,
  eyebrowsID          INT UNSIGNED NOT NULL DEFAULT 0,
  eyesID              INT UNSIGNED NOT NULL DEFAULT 0,
  hairID              INT UNSIGNED NOT NULL DEFAULT 0,
  lipstickID          INT UNSIGNED NULL DEFAULT NULL,
  makeupID            INT UNSIGNED NULL DEFAULT NULL,
  skinID              INT UNSIGNED NOT NULL DEFAULT 0,
  backgroundID        INT UNSIGNED NOT NULL DEFAULT 0,
  lightID             INT UNSIGNED NOT NULL DEFAULT 0,
  headRotation1       DOUBLE NOT NULL DEFAULT 0,
  headRotation2       DOUBLE NOT NULL DEFAULT 0,
  headRotation3       DOUBLE NOT NULL DEFAULT 0,
  eyeRotation1        DOUBLE NOT NULL DEFAULT 0,
  eyeRotation2        DOUBLE NOT NULL DEFAULT 0,
  eyeRotation3        DOUBLE NOT NULL DEFAULT 0,
  camPos1             DOUBLE NOT NULL DEFAULT 0,
  camPos2             DOUBLE NOT NULL DEFAULT 0,
  camPos3             DOUBLE NOT NULL DEFAULT 0,
  morph1e             DOUBLE NULL DEFAULT NULL,
  morph1n             DOUBLE NULL DEFAULT NULL,
  morph1s             DOUBLE NULL DEFAULT NULL,
  morph1w             DOUBLE NULL DEFAULT NULL,
  morph2e             DOUBLE NULL DEFAULT NULL,
  morph2n             DOUBLE NULL DEFAULT NULL,
  morph2s             DOUBLE NULL DEFAULT NULL,
  morph2w             DOUBLE NULL DEFAULT NULL,
  morph3e             DOUBLE NULL DEFAULT NULL,
  morph3n             DOUBLE NULL DEFAULT NULL,
  morph3s             DOUBLE NULL DEFAULT NULL,
  morph3w             DOUBLE NULL DEFAULT NULL,
  morph4e             DOUBLE NULL DEFAULT NULL,
  morph4n             DOUBLE NULL DEFAULT NULL,
  morph4s             DOUBLE NULL DEFAULT NULL,
  morph4w             DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (characterID),
  KEY accountID (accountID),
  KEY corporationID (corporationID),
  KEY stationID (stationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Inserted without a column list: the column order is fixed.
CREATE TABLE chrEmployment (
  characterID   INT NOT NULL,
  corporationID INT NOT NULL,
  startDate     BIGINT UNSIGNED NOT NULL DEFAULT 0,
  deleted       TINYINT NOT NULL DEFAULT 0,
  -- One join of a character at one moment (file time, 100 ns).
  PRIMARY KEY (characterID, startDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrSkillQueue (
  characterID INT NOT NULL,
  orderIndex  INT UNSIGNED NOT NULL,
  typeID      INT NOT NULL,
  level       TINYINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (characterID, orderIndex)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrStandings (
  characterID INT NOT NULL,
  toID        INT NOT NULL,
  standing    DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (characterID, toID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrNPCStandings (
  characterID INT NOT NULL,
  fromID      INT NOT NULL,
  standing    DOUBLE NOT NULL DEFAULT 0,
  PRIMARY KEY (characterID, fromID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- bookmarkID is chosen by the server (the lowest free id, from 0).
CREATE TABLE bookmarks (
  bookmarkID INT UNSIGNED NOT NULL,
  ownerID    INT NOT NULL DEFAULT 0,
  itemID     INT NOT NULL DEFAULT 0,
  typeID     INT NOT NULL DEFAULT 0,
  flag       INT NOT NULL DEFAULT 0,
  memo       TEXT NULL,
  created    BIGINT UNSIGNED NOT NULL DEFAULT 0,
  x          DOUBLE NOT NULL DEFAULT 0,
  y          DOUBLE NOT NULL DEFAULT 0,
  z          DOUBLE NOT NULL DEFAULT 0,
  locationID INT NOT NULL DEFAULT 0,
  PRIMARY KEY (bookmarkID),
  KEY ownerID (ownerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
