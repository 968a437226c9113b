-- Queries of the GM commands (CommandDB).

-- @ CommandDB::ItemSearch by pattern [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT typeID,typeName FROM invTypes WHERE  typeName rlike '^Drenn' LIMIT 1000;

-- @ CommandDB::ItemSearch by pattern with a quote [expect=0]
SET STATEMENT max_statement_time=1 FOR  SELECT typeID,typeName FROM invTypes WHERE  typeName rlike 'it\'e' LIMIT 1000;

-- @ CommandDB::ItemSearch by type id [expect=1]
SELECT   invTypes.typeID, invTypes.typeName, invTypes.groupID, invTypes.radius, invGroups.categoryID FROM invTypes  LEFT JOIN invGroups   ON invGroups.groupID = invTypes.groupID WHERE typeID = 1230;

-- @ CommandDB::GetRoidDist [expect=2]
 SELECT roidID, percent FROM roidDistribution WHERE systemSec = 'C' ;

-- @ CommandDB::GetAttributeID [expect=1]
 SELECT  attributeID  FROM dgmAttributeTypes  WHERE attributeName = 'shieldStrength' ;

-- @ CommandDB::GetAccountID [expect=1]
 SELECT  AccountID  FROM character_  WHERE characterID = ( SELECT itemID FROM entity WHERE itemName = 'Arlen Voss' );

-- @ the seed GM account holds the slash and GM command role bits [expect=1]
SELECT accountID FROM account WHERE accountName = 'gamemaster' AND (role & 0x28) = 0x28 AND password = '' AND LENGTH(hash) = 20;
