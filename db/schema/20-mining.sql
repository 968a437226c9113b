-- Asteroid types by the security class of a system; percent is a fraction (the rows of one class sum to
-- at most 1).
CREATE TABLE roidDistribution (
  roidID    INT NOT NULL,
  percent   DOUBLE NOT NULL DEFAULT 0,
  systemSec VARCHAR(2) NOT NULL DEFAULT '',
  PRIMARY KEY (systemSec, roidID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
