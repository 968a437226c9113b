-- Mail: messages (channelID is the recipient), their bodies and the mime types.

CREATE TABLE qaxMail (
  messageID INT UNSIGNED NOT NULL AUTO_INCREMENT,
  channelID INT NOT NULL DEFAULT 0,
  senderID  INT NOT NULL DEFAULT 0,
  subject   VARCHAR(255) NOT NULL DEFAULT '',
  created   BIGINT UNSIGNED NOT NULL DEFAULT 0,
  `read`    TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (messageID),
  KEY channelID (channelID),
  KEY senderID (senderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE qaxMailDetails (
  messageID  INT UNSIGNED NOT NULL,
  mimeTypeID INT NOT NULL DEFAULT 1,
  attachment MEDIUMTEXT NULL,
  PRIMARY KEY (messageID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE qaxMailMimeType (
  mimeTypeID INT NOT NULL,
  mimeType   VARCHAR(100) NOT NULL DEFAULT '',
  `binary`   TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (mimeTypeID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
