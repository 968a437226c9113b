-- What a control tower consumes; factionID and minSecurityLevel limit where a row applies.
CREATE TABLE invControlTowerResources (
  controlTowerTypeID INT NOT NULL,
  resourceTypeID     INT NOT NULL,
  purpose            TINYINT NOT NULL DEFAULT 0,
  quantity           INT NOT NULL DEFAULT 0,
  factionID          INT NULL DEFAULT NULL,
  minSecurityLevel   DOUBLE NULL DEFAULT NULL,
  PRIMARY KEY (controlTowerTypeID, resourceTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The tutorial catalogue. tutorials_criterias (a tutorial's criteria) and tutorial_criteria
-- (the criteria themselves) are two tables.
CREATE TABLE tutorial_categories (
  categoryID   INT NOT NULL,
  categoryName VARCHAR(100) NOT NULL DEFAULT '',
  description  TEXT NULL,
  PRIMARY KEY (categoryID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tutorials (
  tutorialID     INT NOT NULL,
  tutorialName   VARCHAR(100) NOT NULL DEFAULT '',
  nextTutorialID INT NULL DEFAULT NULL,
  categoryID     INT NOT NULL DEFAULT 0,
  PRIMARY KEY (tutorialID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tutorial_pages (
  pageID     INT NOT NULL,
  tutorialID INT NOT NULL,
  pageNumber INT NOT NULL DEFAULT 0,
  pageName   VARCHAR(100) NOT NULL DEFAULT '',
  text       TEXT NULL,
  imagePath  VARCHAR(255) NULL DEFAULT NULL,
  audioPath  VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (pageID),
  KEY tutorialID (tutorialID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tutorial_criteria (
  criteriaID   INT NOT NULL,
  criteriaName VARCHAR(100) NOT NULL DEFAULT '',
  messageText  TEXT NULL,
  audioPath    VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (criteriaID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tutorial_page_criteria (
  pageID     INT NOT NULL,
  criteriaID INT NOT NULL,
  PRIMARY KEY (pageID, criteriaID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tutorials_criterias (
  tutorialID INT NOT NULL,
  criteriaID INT NOT NULL,
  PRIMARY KEY (tutorialID, criteriaID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
