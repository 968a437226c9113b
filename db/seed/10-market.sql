-- The market of Brannholt Reach: standing NPC sell and buy orders at the stations of Aldermoor
-- (60004420) and Brask (60004421), the daily price history of early 2024 and the trades of the last
-- days (their dates follow the day the seed is loaded). Orders 100 and up are the NPC corporations'.

INSERT INTO market_refTypes (refTypeID, refTypeText, description) VALUES
  (42, 'Market Escrow', 'Money held by a buy order');

INSERT INTO market_orders (orderID, typeID, charID, regionID, stationID, `range`, bid, price, volEntered, volRemaining,
                           issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID, escrow,
                           jumps) VALUES
  -- Aldermoor: minerals, the hull reinforcer and its blueprint for sale; minerals and ore wanted.
  (100, 34,   1000044, 10000016, 60004420, 255, 0, 3.0,   1000000, 1000000, 133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (101, 35,   1000044, 10000016, 60004420, 255, 0, 9.0,   500000,  500000,  133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (102, 36,   1000044, 10000016, 60004420, 255, 0, 34.0,  100000,  100000,  133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (103, 2046, 1000044, 10000016, 60004420, 255, 0, 2500,  200,     200,     133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (104, 2047, 1000044, 10000016, 60004420, 255, 0, 25000, 10,      10,      133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (110, 34,   1000044, 10000016, 60004420, 255, 1, 2.2,   2000000, 2000000, 133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (111, 35,   1000044, 10000016, 60004420, 255, 1, 7.5,   500000,  500000,  133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  (112, 1230, 1000044, 10000016, 60004420, 255, 1, 12.0,  100000,  100000,  133485408000000000, 1, 1, 0, 0, 90, 0, 30001407, 0, 1),
  -- Brask: the same minerals a little dearer, and a buyer of hull reinforcers.
  (120, 34,   1000045, 10000016, 60004421, 255, 0, 3.3,   1000000, 1000000, 133485408000000000, 1, 1, 0, 0, 90, 0, 30001408, 0, 1),
  (121, 35,   1000045, 10000016, 60004421, 255, 0, 9.6,   500000,  500000,  133485408000000000, 1, 1, 0, 0, 90, 0, 30001408, 0, 1),
  (130, 2046, 1000045, 10000016, 60004421, 255, 1, 2100,  100,     100,     133485408000000000, 1, 1, 0, 0, 90, 0, 30001408, 0, 1);

INSERT INTO market_history_old (regionID, typeID, historyDate, lowPrice, highPrice, avgPrice, volume, orders) VALUES
  (10000016, 34, 133485408000000000, 2.6, 3.1, 2.9,  480000, 61),
  (10000016, 34, 133486272000000000, 2.7, 3.2, 3.0,  455000, 58),
  (10000016, 34, 133487136000000000, 2.8, 3.2, 3.05, 512000, 66),
  (10000016, 35, 133485408000000000, 8.1, 9.4, 8.8,  120000, 23),
  (10000016, 35, 133486272000000000, 8.3, 9.5, 8.9,  131000, 25);

-- Trades of NPC pilots yesterday and the day before (file times: 100 ns since 1601); each trade is a
-- seller's row (type 0) and a buyer's row (type 1).
SET @today = (UNIX_TIMESTAMP(UTC_DATE()) * 10000000 + 116444736000000000);
INSERT INTO market_transactions (transactionDateTime, typeID, quantity, price, transactionType, clientID, regionID,
                                 stationID, corpTransaction) VALUES
  (@today - 864000000000 + 360000000000, 34, 5000, 3.0, 0, 1000044, 10000016, 60004420, 0),
  (@today - 864000000000 + 360000000000, 34, 5000, 3.0, 1, 3004001, 10000016, 60004420, 0),
  (@today - 864000000000 + 720000000000, 34, 2000, 2.9, 0, 3004002, 10000016, 60004420, 0),
  (@today - 864000000000 + 720000000000, 34, 2000, 2.9, 1, 1000044, 10000016, 60004420, 0),
  (@today - 1728000000000 + 360000000000, 34, 8000, 3.1, 0, 1000045, 10000016, 60004421, 0),
  (@today - 1728000000000 + 360000000000, 34, 8000, 3.1, 1, 3004001, 10000016, 60004421, 0);
