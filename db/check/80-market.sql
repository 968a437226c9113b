-- The market's queries and statements (MarketDB) on the seed's orders of Brannholt Reach. Statements
-- write rows of their own (orders from 900, the NPC character 3004001) so that the character deletion
-- of 90-statements.sql still finds the seed's rows. The aggregates run as the server would run them under
-- ONLY_FULL_GROUP_BY as well.

-- @ MarketDB::LoadOrders every stored order [expect=12]
SELECT price, volRemaining, typeID, `range`, orderID, volEntered, minVolume, bid, issued, duration, stationID, regionID, solarSystemID, jumps, charID, accountID, isCorp, itemID FROM market_orders;

-- @ MarketDB::GetStationAsks [expect=5]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT o.typeID, o.price, o.volRemaining, o.stationID FROM (SELECT typeID, MIN(price) AS price FROM market_orders WHERE stationID=60004420 AND bid=0 GROUP BY stationID, bid, typeID) AS best JOIN market_orders AS o ON o.orderID = (SELECT c.orderID FROM market_orders AS c WHERE c.stationID=60004420 AND c.bid=0 AND c.typeID=best.typeID AND c.price=best.price ORDER BY c.orderID LIMIT 1);

-- @ MarketDB::GetSystemAsks [expect=5]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT o.typeID, o.price, o.volRemaining, o.stationID FROM (SELECT typeID, MIN(price) AS price FROM market_orders WHERE solarSystemID=30001407 AND bid=0 GROUP BY solarSystemID, bid, typeID) AS best JOIN market_orders AS o ON o.orderID = (SELECT c.orderID FROM market_orders AS c WHERE c.solarSystemID=30001407 AND c.bid=0 AND c.typeID=best.typeID AND c.price=best.price ORDER BY c.orderID LIMIT 1);

-- @ MarketDB::GetRegionBest [expect=5]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT o.typeID, o.price, o.volRemaining, o.stationID FROM (SELECT typeID, MIN(price) AS price FROM market_orders WHERE regionID=10000016 AND bid=0 GROUP BY regionID, bid, typeID) AS best JOIN market_orders AS o ON o.orderID = (SELECT c.orderID FROM market_orders AS c WHERE c.regionID=10000016 AND c.bid=0 AND c.typeID=best.typeID AND c.price=best.price ORDER BY c.orderID LIMIT 1);

-- @ MarketDB::GetOrders sell orders [expect=3]
SELECT price, volRemaining, typeID, `range`, orderID, volEntered, minVolume, bid, issued, duration, stationID, regionID, solarSystemID, jumps FROM market_orders WHERE regionID=10000016 AND bid=0 AND typeID=34 ORDER BY price, orderID;

-- @ MarketDB::GetOrders buy orders [expect=1]
SELECT price, volRemaining, typeID, `range`, orderID, volEntered, minVolume, bid, issued, duration, stationID, regionID, solarSystemID, jumps FROM market_orders WHERE regionID=10000016 AND bid=1 AND typeID=34 ORDER BY price, orderID;

-- @ MarketDB::GetCharOrders [expect=1]
SELECT orderID, typeID, charID, regionID, stationID, `range`, bid, price, volEntered, volRemaining, issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID, escrow FROM market_orders WHERE charID=140000001;

-- @ MarketDB::GetOldPriceHistory [expect=3]
SELECT historyDate, lowPrice, highPrice, avgPrice, volume, orders FROM market_history_old WHERE regionID=10000016 AND typeID=34 ORDER BY historyDate;

-- @ MarketDB::GetNewPriceHistory one row per day [expect=2]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT transactionDateTime-(transactionDateTime%864000000000) AS historyDate, MIN(price) AS lowPrice, MAX(price) AS highPrice, AVG(price) AS avgPrice, CAST(SUM(quantity) AS UNSIGNED INTEGER) AS volume, COUNT(transactionID) AS orders FROM market_transactions WHERE regionID=10000016 AND typeID=34 AND transactionType=1 GROUP BY historyDate ORDER BY historyDate;

-- @ MarketDB::GetMarketGroups types [expect=18]
SELECT marketGroupID, typeID FROM invTypes WHERE marketGroupID IS NOT NULL ORDER BY marketGroupID;

-- @ MarketDB::GetMarketGroups tree [expect=9]
SELECT marketGroupID, parentGroupID FROM invMarketGroups;

-- @ MarketDB::GetMarketGroups rows [expect=9]
SELECT marketGroupID, parentGroupID, marketGroupName, description, graphicID, hasTypes FROM invMarketGroups;

-- @ MarketDB::GetTransactions every type, side and price [expect=1]
SELECT transactionID,transactionDateTime,typeID,quantity,price,transactionType, 0 AS corpTransaction,clientID,stationID FROM market_transactions  WHERE clientID=140000001 AND (typeID=0 OR 0=0) AND quantity>=1 AND price>=0.000000 AND (price<=0.000000 OR 0=0.000000) AND transactionDateTime>=0 AND (transactionType=-1 OR -1=-1);

-- @ MarketDB::GetBillTypes [expect=3]
SELECT billTypeID, billTypeName, description FROM billTypes;

-- @ MarketDB::GetCorporationBills payable [expect=0]
SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest, externalID, paid, externalID2 FROM billspayable WHERE debtorID = 1000044;

-- @ MarketDB::GetCorporationBills receivable [expect=0]
SELECT billID, billTypeID, debtorID, creditorID, amount, dueDateTime, interest, externalID, paid, externalID2 FROM billsreceivable WHERE creditorID = 1000044;

-- @ NPC orders of owners that exist, at stations of their region [expect=0]
SELECT o.orderID FROM market_orders o LEFT JOIN staStations s ON s.stationID = o.stationID LEFT JOIN entity e ON e.itemID = o.charID WHERE s.stationID IS NULL OR s.regionID <> o.regionID OR s.solarSystemID <> o.solarSystemID OR e.itemID IS NULL;

-- ! MarketDB::StoreOrder [expect=1]
INSERT INTO market_orders (typeID, charID, regionID, stationID, `range`, bid, price, volEntered, volRemaining, issued, orderState, minVolume, contraband, accountID, duration, isCorp, solarSystemID, escrow, jumps, itemID) VALUES (36, 3004001, 10000016, 60004420, 255, 1, 12.500000, 50, 50, 134425440000000000, 1, 1, 0, 0, 30, 0, 30001407, 0, 1, 0);

-- ! MarketDB::AlterOrderQuantity from the quantity it had [expect=1]
UPDATE market_orders SET volRemaining = 20 WHERE orderID = 100 AND volRemaining = 1000000;

-- ! MarketDB::AlterOrderQuantity from another quantity changes nothing [expect=0]
UPDATE market_orders SET volRemaining = 10 WHERE orderID = 100 AND volRemaining = 1000000;

-- ! MarketDB::AlterOrderPrice [expect=1]
UPDATE market_orders SET price = 3.100000 WHERE orderID = 100;

-- ! MarketDB::DeleteOrder [expect=1]
DELETE FROM market_orders WHERE orderID = 100;

-- ! MarketDB::PayCharacter an NPC has no wallet [expect=0]
UPDATE character_ SET balance=balance+12.50 WHERE characterID=3004001;

-- ! MarketDB::PayCharacter and no journal row [expect=0]
INSERT INTO market_journal (characterID, refID, transDate, refTypeID, ownerID1, ownerID2, argID1, accountID, accountKey, amount, balance, reason) SELECT characterID, NULL, 134425440000000000, 2, 140000001, characterID, '900', accountID, 1000, 12.5, balance, '' FROM character_ WHERE characterID = 3004001;

-- ! MarketDB::RecordTransaction [expect=1]
INSERT INTO market_transactions (transactionID, transactionDateTime, typeID, quantity, price, transactionType, clientID, regionID, stationID, corpTransaction) VALUES (NULL, 134425440000000000, 36, 5, 12.500000, 1, 3004001, 10000016, 60004420, 0);

-- ! MarketDB::BuildOldPriceHistory nothing before the seed's first day [expect=0]
INSERT INTO market_history_old (regionID, typeID, historyDate, lowPrice, highPrice, avgPrice, volume, orders) SELECT regionID, typeID, transactionDateTime-(transactionDateTime%864000000000) AS historyDate, MIN(price) AS lowPrice, MAX(price) AS highPrice, AVG(price) AS avgPrice, SUM(quantity) AS volume, COUNT(transactionID) AS orders FROM market_transactions WHERE transactionType=1 AND transactionDateTime-(transactionDateTime%864000000000) < 133485408000000000 GROUP BY regionID, typeID, historyDate ON DUPLICATE KEY UPDATE avgPrice = (avgPrice * orders + VALUES(avgPrice) * VALUES(orders)) / (orders + VALUES(orders)), lowPrice = LEAST(lowPrice, VALUES(lowPrice)), highPrice = GREATEST(highPrice, VALUES(highPrice)), volume = volume + VALUES(volume), orders = orders + VALUES(orders);

-- ! MarketDB::BuildOldPriceHistory deletes nothing newer [expect=0]
DELETE FROM market_transactions WHERE transactionDateTime-(transactionDateTime%864000000000) < 133485408000000000;
