-- Queries of the account service (AccountDB).

-- @ AccountDB::GetEntryTypes
SELECT refTypeID AS entryTypeID,refTypeText AS entryTypeName,description FROM market_refTypes;

-- @ AccountDB::GetKeyMap
SELECT accountKey AS keyID,accountType AS keyType,accountName AS keyName,description FROM market_keyMap;

-- @ AccountDB::GetJournal all entry types [expect=1]
SELECT refID AS transactionID,transDate AS transactionDate,0 AS referenceID, refTypeID AS entryTypeID,ownerID1,ownerID2,argID1, accountKey,amount,balance,reason AS description FROM market_journal WHERE (transDate >= 133484544000000000 AND transDate <= 133485408000000000) AND accountKey = 1000 AND (0 = 0 OR refTypeID = 0) AND characterID=140000001;

-- @ AccountDB::GetJournal one entry type [expect=1]
SELECT refID AS transactionID,transDate AS transactionDate,0 AS referenceID, refTypeID AS entryTypeID,ownerID1,ownerID2,argID1, accountKey,amount,balance,reason AS description FROM market_journal WHERE (transDate >= 133484544000000000 AND transDate <= 133485408000000000) AND accountKey = 1000 AND (0 = 10 OR refTypeID = 10) AND characterID=140000001;

-- @ AccountDB::CheckIfCorporation [expect=1]
SELECT corporationID FROM corporation WHERE corporationID = 1000044 ;

-- @ AccountDB::CheckIfCorporation of a character [expect=0]
SELECT corporationID FROM corporation WHERE corporationID = 140000001 ;

-- @ AccountDB::GetCorporationBalance [expect=1]
SELECT balance FROM corporation WHERE corporationID = 1000044 ;

-- Only the CEO of a player corporation pays out of its wallet: the CEO and whether it is an NPC corporation.
-- @ AccountDB::IsCorporationCEO of an NPC corporation [expect=1]
SELECT corporation.ceoID, crpNPCCorporations.corporationID IS NOT NULL AS isNPC FROM corporation LEFT JOIN crpNPCCorporations USING (corporationID) WHERE corporation.corporationID = 1000044;
