-- Wallet journal, market orders, market transactions, the daily price history and bills. Times are
-- BIGINT UNSIGNED file times, money is DOUBLE.

-- characterID is the owner of the row: a character or a corporation.
CREATE TABLE market_journal (
  characterID INT NOT NULL,
  refID       INT UNSIGNED NOT NULL AUTO_INCREMENT,
  transDate   BIGINT UNSIGNED NOT NULL DEFAULT 0,
  refTypeID   INT NOT NULL DEFAULT 0,
  ownerID1    INT NOT NULL DEFAULT 0,
  ownerID2    INT NOT NULL DEFAULT 0,
  argID1      VARCHAR(255) NOT NULL DEFAULT '',
  accountID   INT NOT NULL DEFAULT 0,
  accountKey  INT NOT NULL DEFAULT 1000,
  amount      DOUBLE NOT NULL DEFAULT 0,
  balance     DOUBLE NOT NULL DEFAULT 0,
  reason      TEXT NULL,
  PRIMARY KEY (refID),
  KEY characterID (characterID, accountKey, transDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE market_orders (
  orderID       INT UNSIGNED NOT NULL AUTO_INCREMENT,
  typeID        INT NOT NULL DEFAULT 0,
  charID        INT NOT NULL DEFAULT 0,
  regionID      INT NOT NULL DEFAULT 0,
  stationID     INT NOT NULL DEFAULT 0,
  `range`       INT UNSIGNED NOT NULL DEFAULT 0,
  bid           TINYINT NOT NULL DEFAULT 0,
  price         DOUBLE NOT NULL DEFAULT 0,
  volEntered    INT UNSIGNED NOT NULL DEFAULT 0,
  volRemaining  INT UNSIGNED NOT NULL DEFAULT 0,
  issued        BIGINT UNSIGNED NOT NULL DEFAULT 0,
  orderState    INT UNSIGNED NOT NULL DEFAULT 1,
  minVolume     INT UNSIGNED NOT NULL DEFAULT 1,
  contraband    TINYINT NOT NULL DEFAULT 0,
  accountID     INT UNSIGNED NOT NULL DEFAULT 0,
  duration      INT UNSIGNED NOT NULL DEFAULT 0,
  isCorp        TINYINT NOT NULL DEFAULT 0,
  solarSystemID INT NOT NULL DEFAULT 0,
  escrow        DOUBLE NOT NULL DEFAULT 0,
  jumps         INT UNSIGNED NOT NULL DEFAULT 1,
  -- The goods a sell order holds (entity, flag 150 in the order's station); 0: none, they
  -- are made when sold.
  itemID        INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (orderID),
  -- Matching and the asks of a station, a system, a region (the cheapest sell order per type);
  -- the order book of a type in a region.
  KEY stationBook (stationID, bid, typeID, price),
  KEY systemBook (solarSystemID, bid, typeID, price),
  KEY regionBook (regionID, bid, typeID, price),
  KEY charID (charID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE market_transactions (
  transactionID       INT UNSIGNED NOT NULL AUTO_INCREMENT,
  transactionDateTime BIGINT UNSIGNED NOT NULL DEFAULT 0,
  typeID              INT NOT NULL DEFAULT 0,
  quantity            INT UNSIGNED NOT NULL DEFAULT 0,
  price               DOUBLE NOT NULL DEFAULT 0,
  transactionType     TINYINT NOT NULL DEFAULT 0,
  clientID            INT NOT NULL DEFAULT 0,
  regionID            INT NOT NULL DEFAULT 0,
  stationID           INT NOT NULL DEFAULT 0,
  corpTransaction     TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (transactionID),
  KEY clientID (clientID),
  KEY typeID (typeID, regionID),
  KEY transactionDateTime (transactionDateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per region, type and day (historyDate: the UTC midnight of the day).
CREATE TABLE market_history_old (
  regionID    INT NOT NULL,
  typeID      INT NOT NULL,
  historyDate BIGINT UNSIGNED NOT NULL,
  lowPrice    DOUBLE NOT NULL DEFAULT 0,
  highPrice   DOUBLE NOT NULL DEFAULT 0,
  avgPrice    DOUBLE NOT NULL DEFAULT 0,
  volume      BIGINT UNSIGNED NOT NULL DEFAULT 0,
  orders      INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (regionID, typeID, historyDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Bills a corporation owes (debtorID) and is owed (creditorID); read only.
CREATE TABLE billspayable (
  billID      INT UNSIGNED NOT NULL AUTO_INCREMENT,
  billTypeID  INT NOT NULL DEFAULT 0,
  debtorID    INT NOT NULL DEFAULT 0,
  creditorID  INT NOT NULL DEFAULT 0,
  amount      DOUBLE NOT NULL DEFAULT 0,
  dueDateTime BIGINT UNSIGNED NOT NULL DEFAULT 0,
  interest    DOUBLE NOT NULL DEFAULT 0,
  externalID  INT NOT NULL DEFAULT 0,
  paid        TINYINT NOT NULL DEFAULT 0,
  externalID2 INT NOT NULL DEFAULT 0,
  PRIMARY KEY (billID),
  KEY debtorID (debtorID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE billsreceivable LIKE billspayable;
ALTER TABLE billsreceivable DROP KEY debtorID, ADD KEY creditorID (creditorID);
