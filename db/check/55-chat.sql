-- Queries of the chat and mail area (LSCDB), as the server sends them, on the seed.

-- @ LSCDB::LookupChars all player characters [expect=2]
SET STATEMENT max_statement_time=1 FOR SELECT characterID, itemName AS characterName, typeID FROM character_ LEFT JOIN entity ON characterID = itemID WHERE characterID >= 140000000 LIMIT 1000;

-- @ LSCDB::LookupChars [expect=1]
SET STATEMENT max_statement_time=1 FOR SELECT characterID, itemName AS characterName, typeID FROM character_ LEFT JOIN entity ON characterID = itemID WHERE itemName RLIKE '^Arl' LIMIT 1000;

-- @ LSCDB::LookupChars exact, a quote escaped [expect=0]
SET STATEMENT max_statement_time=1 FOR SELECT characterID, itemName AS characterName, typeID FROM character_ LEFT JOIN entity ON characterID = itemID WHERE itemName = 'O\'Brien' LIMIT 1000;

-- @ LSCDB::LookupOwners [expect=2]
SET STATEMENT max_statement_time=1 FOR SELECT character_.characterID AS ownerID, entity.itemName AS ownerName, invTypes.groupID AS groupID FROM character_ LEFT JOIN entity ON characterID = itemID LEFT JOIN invTypes ON entity.typeID = invTypes.typeID WHERE character_.characterID >= 140000000 AND entity.itemName RLIKE 'Vo|Brannholt' UNION SELECT corporation.corporationID AS ownerID, corporation.corporationName AS ownerName, invTypes.groupID AS groupID FROM corporation LEFT JOIN invTypes ON groupID = 2 WHERE corporation.corporationName RLIKE 'Vo|Brannholt' LIMIT 1000;

-- @ LSCDB::LookupPlayerChars [expect=1]
SET STATEMENT max_statement_time=1 FOR SELECT characterID, itemName AS characterName, typeID FROM character_  LEFT JOIN entity ON characterID = itemID WHERE characterID >= 140000000  AND itemName RLIKE 'Voss' LIMIT 1000;

-- @ LSCDB::LookupCorporations [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT  corporationID, corporationName, corporationType  FROM corporation  WHERE corporationName RLIKE 'Navigation' LIMIT 1000;

-- @ LSCDB::LookupFactions [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT  factionID, factionName  FROM chrFactions  WHERE factionName RLIKE 'Corveni' LIMIT 1000;

-- @ LSCDB::LookupCorporationTickers [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT  corporationID, corporationName, tickerName  FROM corporation  WHERE tickerName RLIKE '^HOC$' LIMIT 1000;

-- @ LSCDB::LookupStations [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT  stationID, stationName, stationTypeID  FROM staStations  WHERE stationName RLIKE 'Aldermoor' LIMIT 1000;

-- @ LSCDB::LookupKnownLocationsByGroup [expect=1]
SET STATEMENT max_statement_time=1 FOR  SELECT  itemID, itemName, typeID  FROM entity  WHERE itemName RLIKE '^Arlen' AND typeID = 1373 LIMIT 1000;

-- @ LSCDB::GetMailHeaders [expect=1]
SELECT channelID, messageID, senderID, subject, created, `read`  FROM qaxMail  WHERE channelID=140000001;

-- @ LSCDB::GetMailDetails [expect=1]
SELECT qaxMail.messageID, qaxMail.senderID, qaxMail.subject, qaxMailDetails.attachment, qaxMailDetails.mimeTypeID, qaxMailMimeType.mimeType, qaxMailMimeType.`binary`, qaxMail.created, qaxMail.channelID FROM qaxMail LEFT JOIN qaxMailDetails ON qaxMailDetails.messageID = qaxMail.messageID LEFT JOIN qaxMailMimeType ON qaxMailMimeType.mimeTypeID = qaxMailDetails.mimeTypeID WHERE qaxMail.messageID=1 AND channelID=140000001;

-- @ LSCDB::GetMailDetails of another mailbox [expect=0]
SELECT qaxMail.messageID, qaxMail.senderID, qaxMail.subject, qaxMailDetails.attachment, qaxMailDetails.mimeTypeID, qaxMailMimeType.mimeType, qaxMailMimeType.`binary`, qaxMail.created, qaxMail.channelID FROM qaxMail LEFT JOIN qaxMailDetails ON qaxMailDetails.messageID = qaxMail.messageID LEFT JOIN qaxMailMimeType ON qaxMailMimeType.mimeTypeID = qaxMailDetails.mimeTypeID WHERE qaxMail.messageID=1 AND channelID=140000002;

-- @ LSCDB::GetChannelNames [expect=1]
SELECT entity.itemName AS characterName, corporation.corporationName, mapSolarSystems.solarSystemName, mapConstellations.constellationName, mapRegions.regionName FROM character_ LEFT JOIN entity ON character_.characterID = entity.itemID LEFT JOIN corporation ON character_.corporationID = corporation.corporationID LEFT JOIN mapSolarSystems ON character_.solarSystemID = mapSolarSystems.solarSystemID LEFT JOIN mapConstellations ON character_.constellationID = mapConstellations.constellationID LEFT JOIN mapRegions ON character_.regionID = mapRegions.regionID WHERE character_.characterID = 140000001;

-- @ LSCDB::GetNextAvailableChannelID [expect=1]
SELECT channelID FROM channels WHERE channelID >= 200000000 ORDER BY channelID ASC;

-- @ LSCDB::IsChannelNameAvailable, whatever the case [expect=1]
SELECT displayName FROM channels WHERE displayName = upper('aldermoor traders') AND channelID <> 0;

-- @ LSCDB::IsChannelNameAvailable, the channel's own name set aside [expect=0]
SELECT displayName FROM channels WHERE displayName = upper('aldermoor traders') AND channelID <> 200000000;

-- @ LSCDB::IsChannelIDAvailable [expect=1]
SELECT channelID FROM channels WHERE channelID = 200000000;

-- @ LSCDB::IsChannelSubscribedByThisChar [expect=1]
SELECT channelID, charID FROM channelChars WHERE channelID = 200000000 AND charID = 140000001;

-- @ LSCDB::GetChannelInformation by name [expect=1]
SELECT channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode FROM channels WHERE displayName = upper('Aldermoor Traders');

-- @ LSCDB::GetChannelInformation by id [expect=1]
SELECT channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode FROM channels WHERE channelID = 200000000;

-- @ LSCDB::GetChannelSubscriptions [expect=1]
SELECT channelID, displayName, motd, ownerID, comparisonKey, memberless, password, mailingList, cspa, temporary, mode FROM channels WHERE channelID = ANY (SELECT channelID FROM channelChars WHERE charID = 140000001);

-- @ LSCDB::GetChannelInfo [expect=1]
SELECT displayName, motd FROM channels WHERE channelID = 200000000;

-- @ LSCDB::GetChannelIDFromComparisonKey [expect=1]
SET STATEMENT max_statement_time=1 FOR SELECT channelID FROM channels WHERE comparisonKey RLIKE '^alder';

-- @ LSCDB::GetRegionName [expect=1]
SELECT regionName FROM mapRegions WHERE regionID = 10000016;

-- @ LSCDB::GetConstellationName [expect=1]
SELECT constellationName FROM mapConstellations WHERE constellationID = 20000206;

-- @ LSCDB::GetSolarSystemName [expect=1]
SELECT solarSystemName FROM mapSolarSystems WHERE solarSystemID = 30001407;

-- @ LSCDB::GetCorporationName [expect=1]
SELECT corporationName FROM corporation WHERE corporationID = 1000044;
