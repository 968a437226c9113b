-- A character's notes on items and its free-form owner notes, and the certificate tables
-- the certificate service serves.

-- One note per character and item; an empty note is deleted.
CREATE TABLE chrNotes (
  itemID  INT NOT NULL,
  ownerID INT NOT NULL,
  note    TEXT NULL,
  PRIMARY KEY (itemID, ownerID),
  KEY ownerID (ownerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE chrOwnerNote (
  noteID  INT UNSIGNED NOT NULL AUTO_INCREMENT,
  ownerID INT NOT NULL,
  label   VARCHAR(255) NOT NULL DEFAULT '',
  note    TEXT NULL,
  PRIMARY KEY (noteID),
  KEY ownerID (ownerID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE crtCategories (
  categoryID   INT NOT NULL,
  categoryName VARCHAR(100) NOT NULL DEFAULT '',
  description  TEXT NULL,
  PRIMARY KEY (categoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE crtClasses (
  classID     INT NOT NULL,
  className   VARCHAR(100) NOT NULL DEFAULT '',
  description TEXT NULL,
  PRIMARY KEY (classID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Which certificates a ship type recommends, at which level.
CREATE TABLE crtRecommendations (
  recommendationID    INT NOT NULL,
  shipTypeID          INT NOT NULL DEFAULT 0,
  certificateID       INT NOT NULL DEFAULT 0,
  recommendationLevel INT NOT NULL DEFAULT 0,
  PRIMARY KEY (recommendationID),
  KEY shipTypeID (shipTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
