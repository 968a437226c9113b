-- Static character data: races, bloodlines, ancestries, schools, careers, specialities and their
-- skills, factions, NPC corporations and agents, the appearance tables of character creation,
-- paper-doll data and certificates.

CREATE TABLE chrRaces (
  raceID           INT NOT NULL,
  raceName         VARCHAR(100) NOT NULL DEFAULT '',
  description      TEXT NULL,
  iconID           INT NULL DEFAULT NULL,
  shortDescription TEXT NULL,
  PRIMARY KEY (raceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- shipTypeID is the starter ship; the five attributes are the base values of a new character.
CREATE TABLE chrBloodlines (
  bloodlineID            INT NOT NULL,
  bloodlineName          VARCHAR(100) NOT NULL DEFAULT '',
  raceID                 INT NOT NULL DEFAULT 0,
  description            TEXT NULL,
  maleDescription        TEXT NULL,
  femaleDescription      TEXT NULL,
  shipTypeID             INT NOT NULL DEFAULT 0,
  corporationID          INT NOT NULL DEFAULT 0,
  perception             TINYINT UNSIGNED NOT NULL DEFAULT 0,
  willpower              TINYINT UNSIGNED NOT NULL DEFAULT 0,
  charisma               TINYINT UNSIGNED NOT NULL DEFAULT 0,
  memory                 TINYINT UNSIGNED NOT NULL DEFAULT 0,
  intelligence           TINYINT UNSIGNED NOT NULL DEFAULT 0,
  iconID                 INT NULL DEFAULT NULL,
  shortDescription       TEXT NULL,
  shortMaleDescription   TEXT NULL,
  shortFemaleDescription TEXT NULL,
  PRIMARY KEY (bloodlineID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The character type (an invTypes row of group 1) of each bloodline.
CREATE TABLE bloodlineTypes (
  bloodlineID INT NOT NULL,
  typeID      INT NOT NULL,
  PRIMARY KEY (bloodlineID),
  UNIQUE KEY typeID (typeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE bloodlineNames (
  nameID      INT NOT NULL,
  bloodlineID INT NOT NULL DEFAULT 0,
  lastName    VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (nameID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrAncestries (
  ancestryID       INT NOT NULL,
  ancestryName     VARCHAR(100) NOT NULL DEFAULT '',
  bloodlineID      INT NOT NULL DEFAULT 0,
  description      TEXT NULL,
  perception       TINYINT UNSIGNED NOT NULL DEFAULT 0,
  willpower        TINYINT UNSIGNED NOT NULL DEFAULT 0,
  charisma         TINYINT UNSIGNED NOT NULL DEFAULT 0,
  memory           TINYINT UNSIGNED NOT NULL DEFAULT 0,
  intelligence     TINYINT UNSIGNED NOT NULL DEFAULT 0,
  iconID           INT NULL DEFAULT NULL,
  shortDescription TEXT NULL,
  PRIMARY KEY (ancestryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The five character attributes; attributeID is the dogma attribute (164-168).
CREATE TABLE chrAttributes (
  attributeID      INT NOT NULL,
  attributeName    VARCHAR(100) NOT NULL DEFAULT '',
  description      TEXT NULL,
  iconID           INT NULL DEFAULT NULL,
  shortDescription TEXT NULL,
  notes            TEXT NULL,
  PRIMARY KEY (attributeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrSchools (
  raceID        INT NOT NULL DEFAULT 0,
  schoolID      INT NOT NULL,
  schoolName    VARCHAR(100) NOT NULL DEFAULT '',
  description   TEXT NULL,
  graphicID     INT NULL DEFAULT NULL,
  corporationID INT NOT NULL DEFAULT 0,
  agentID       INT NULL DEFAULT NULL,
  newAgentID    INT NULL DEFAULT NULL,
  iconID        INT NULL DEFAULT NULL,
  PRIMARY KEY (schoolID),
  KEY corporationID (corporationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE careers (
  raceID           INT NOT NULL DEFAULT 0,
  careerID         INT NOT NULL,
  careerName       VARCHAR(100) NOT NULL DEFAULT '',
  description      TEXT NULL,
  shortDescription TEXT NULL,
  graphicID        INT NULL DEFAULT NULL,
  schoolID         INT NOT NULL DEFAULT 0,
  iconID           INT NULL DEFAULT NULL,
  dataID           INT NOT NULL DEFAULT 0,
  PRIMARY KEY (careerID),
  KEY schoolID (schoolID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE specialities (
  careerID         INT NOT NULL DEFAULT 0,
  specialityID     INT NOT NULL,
  specialityName   VARCHAR(100) NOT NULL DEFAULT '',
  description      TEXT NULL,
  shortDescription TEXT NULL,
  graphicID        INT NULL DEFAULT NULL,
  iconID           INT NULL DEFAULT NULL,
  dataID           INT NOT NULL DEFAULT 0,
  PRIMARY KEY (specialityID),
  KEY careerID (careerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Starting skills; rows of one skill add up at creation, so a row has no key of its
-- own: the invisible row number is the key and keeps the rows in the order given.
CREATE TABLE raceSkills (
  rowID       INT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  raceID      INT NOT NULL,
  skillTypeID INT NOT NULL,
  levels      INT NOT NULL DEFAULT 0,
  KEY raceID (raceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE careerSkills (
  rowID       INT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  careerID    INT NOT NULL,
  skillTypeID INT NOT NULL,
  levels      INT NOT NULL DEFAULT 0,
  KEY careerID (careerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE specialitySkills (
  rowID        INT UNSIGNED NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY,
  specialityID INT NOT NULL,
  skillTypeID  INT NOT NULL,
  levels       INT NOT NULL DEFAULT 0,
  KEY specialityID (specialityID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrFactions (
  factionID            INT NOT NULL,
  factionName          VARCHAR(100) NOT NULL DEFAULT '',
  description          TEXT NULL,
  raceIDs              INT NOT NULL DEFAULT 0,
  solarSystemID        INT NOT NULL DEFAULT 0,
  corporationID        INT NOT NULL DEFAULT 0,
  sizeFactor           DOUBLE NOT NULL DEFAULT 0,
  stationCount         INT NOT NULL DEFAULT 0,
  stationSystemCount   INT NOT NULL DEFAULT 0,
  militiaCorporationID INT NULL DEFAULT NULL,
  iconID               INT NULL DEFAULT NULL,
  PRIMARY KEY (factionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE factionRaces (
  factionID INT NOT NULL,
  raceID    INT NOT NULL,
  PRIMARY KEY (factionID, raceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The NPC side of a corporation; its name, station and CEO live in corporation.
CREATE TABLE crpNPCCorporations (
  corporationID      INT NOT NULL,
  size               CHAR(1) NOT NULL DEFAULT 'S',
  extent             CHAR(1) NOT NULL DEFAULT 'L',
  solarSystemID      INT NULL DEFAULT NULL,
  investorID1        INT NULL DEFAULT NULL,
  investorShares1    INT NULL DEFAULT NULL,
  investorID2        INT NULL DEFAULT NULL,
  investorShares2    INT NULL DEFAULT NULL,
  investorID3        INT NULL DEFAULT NULL,
  investorShares3    INT NULL DEFAULT NULL,
  investorID4        INT NULL DEFAULT NULL,
  investorShares4    INT NULL DEFAULT NULL,
  friendID           INT NULL DEFAULT NULL,
  enemyID            INT NULL DEFAULT NULL,
  publicShares       BIGINT NOT NULL DEFAULT 0,
  initialPrice       INT NOT NULL DEFAULT 0,
  minSecurity        DOUBLE NOT NULL DEFAULT 0,
  scattered          TINYINT NOT NULL DEFAULT 0,
  fringe             INT NOT NULL DEFAULT 0,
  corridor           INT NOT NULL DEFAULT 0,
  hub                INT NOT NULL DEFAULT 0,
  border             INT NOT NULL DEFAULT 0,
  factionID          INT NULL DEFAULT NULL,
  sizeFactor         DOUBLE NOT NULL DEFAULT 0,
  stationCount       INT NOT NULL DEFAULT 0,
  stationSystemCount INT NOT NULL DEFAULT 0,
  PRIMARY KEY (corporationID),
  KEY factionID (factionID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE agtAgents (
  agentID       INT NOT NULL,
  agentTypeID   INT NOT NULL DEFAULT 0,
  divisionID    INT NOT NULL DEFAULT 0,
  level         INT NOT NULL DEFAULT 1,
  quality       INT NOT NULL DEFAULT 0,
  corporationID INT NOT NULL DEFAULT 0,
  PRIMARY KEY (agentID),
  KEY corporationID (corporationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Appearance options of character creation (id, name).
CREATE TABLE chrAccessories (
  accessoryID   INT NOT NULL,
  accessoryName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (accessoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBackgrounds (
  backgroundID   INT NOT NULL,
  backgroundName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (backgroundID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBeards (
  beardID   INT NOT NULL,
  beardName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (beardID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrCostumes (
  costumeID   INT NOT NULL,
  costumeName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (costumeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrDecos (
  decoID   INT NOT NULL,
  decoName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (decoID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrEyebrows (
  eyebrowsID   INT NOT NULL,
  eyebrowsName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (eyebrowsID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrEyes (
  eyesID   INT NOT NULL,
  eyesName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (eyesID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrHairs (
  hairID   INT NOT NULL,
  hairName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (hairID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrLights (
  lightID   INT NOT NULL,
  lightName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (lightID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrLipsticks (
  lipstickID   INT NOT NULL,
  lipstickName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (lipstickID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrMakeups (
  makeupID   INT NOT NULL,
  makeupName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (makeupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrSkins (
  skinID   INT NOT NULL,
  skinName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (skinID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Which options a bloodline offers per gender (0 female, 1 male).
CREATE TABLE chrBLAccessories (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  accessoryID INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, accessoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLBeards (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  beardID     INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, beardID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLCostumes (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  costumeID   INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, costumeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLDecos (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  decoID      INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, decoID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLEyebrows (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  eyebrowsID  INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, eyebrowsID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLEyes (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  eyesID      INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, eyesID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLHairs (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  hairID      INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, hairID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLLipsticks (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  lipstickID  INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, lipstickID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLMakeups (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  makeupID    INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, makeupID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLSkins (
  bloodlineID INT NOT NULL,
  gender      TINYINT NOT NULL,
  skinID      INT NOT NULL,
  PRIMARY KEY (bloodlineID, gender, skinID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- These two bloodline tables carry (id, name) only.
CREATE TABLE chrBLBackgrounds (
  backgroundID   INT NOT NULL,
  backgroundName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (backgroundID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrBLLights (
  lightID     INT NOT NULL,
  lightName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (lightID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Paper-doll data.
CREATE TABLE paperdollColorNames (
  colorNameID INT NOT NULL,
  colorName   VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (colorNameID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE paperdollColorRestrictions (
  colorNameID  INT NOT NULL,
  gender       TINYINT NOT NULL DEFAULT 0,
  restrictions VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (colorNameID, gender)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE paperdollColors (
  colorID      INT NOT NULL,
  colorKey     VARCHAR(100) NOT NULL DEFAULT '',
  hasSecondary TINYINT NOT NULL DEFAULT 0,
  hasWeight    TINYINT NOT NULL DEFAULT 0,
  hasGloss     TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (colorID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE paperdollModifierLocations (
  modifierLocationID INT NOT NULL,
  modifierKey        VARCHAR(100) NOT NULL DEFAULT '',
  variationKey       VARCHAR(100) NULL DEFAULT NULL,
  PRIMARY KEY (modifierLocationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE paperdollResources (
  paperdollResourceID INT NOT NULL,
  resGender           TINYINT NOT NULL DEFAULT 0,
  resPath             VARCHAR(255) NOT NULL DEFAULT '',
  restrictions        VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (paperdollResourceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE paperdollSculptingLocations (
  sculptLocationID  INT NOT NULL,
  weightKeyCategory VARCHAR(100) NOT NULL DEFAULT '',
  weightKeyPrefix   VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (sculptLocationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Certificates.
CREATE TABLE crtCertificates (
  certificateID INT NOT NULL,
  categoryID    INT NOT NULL DEFAULT 0,
  classID       INT NOT NULL DEFAULT 0,
  grade         INT NOT NULL DEFAULT 0,
  iconID        INT NULL DEFAULT NULL,
  corpID        INT NULL DEFAULT NULL,
  description   TEXT NULL,
  PRIMARY KEY (certificateID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE certificateRelationShips (
  relationshipID INT NOT NULL,
  parentID       INT NULL DEFAULT NULL,
  parentTypeID   INT NULL DEFAULT NULL,
  parentLevel    INT NULL DEFAULT NULL,
  childID        INT NOT NULL DEFAULT 0,
  childTypeID    INT NULL DEFAULT NULL,
  PRIMARY KEY (relationshipID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
