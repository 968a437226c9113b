-- Station operations and the services each offers; a station's service mask is the sum of
-- its operation's serviceIDs (each a bit).

CREATE TABLE staOperations (
  operationID   INT NOT NULL,
  operationName VARCHAR(100) NOT NULL DEFAULT '',
  description   TEXT NULL,
  PRIMARY KEY (operationID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE staServices (
  serviceID   INT UNSIGNED NOT NULL,
  serviceName VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (serviceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE staOperationServices (
  operationID INT NOT NULL,
  serviceID   INT UNSIGNED NOT NULL,
  PRIMARY KEY (operationID, serviceID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
