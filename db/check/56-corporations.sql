-- Queries of the corporation area (CorporationDB), as the server sends them, on the seed.

-- @ CorporationDB::ListCorpStations [expect=1]
SELECT    stationID, stationTypeID AS typeID FROM staStations WHERE corporationID=1000044;

-- @ CorporationDB::ListStationOffices [expect=0]
SELECT    corporationID, itemID, officeFolderID FROM crpOffices WHERE officeFolderID=66004420;

-- @ CorporationDB::ListStationCorps [expect=1]
SELECT    corporationID, corporationName, description, shares, graphicID, memberCount, ceoID, stationID, raceID, corporationType, creatorID, hasPlayerPersonnelManager, tickerName, sendCharTerminationMessage, shape1, shape2, shape3, color1, color2, color3, typeface, memberLimit, allowedMemberRaceIDs, url, taxRate, minimumJoinStanding, division1, division2, division3, division4, division5, division6, division7, allianceID, deleted FROM corporation WHERE stationID=60004420;

-- @ CorporationDB::ListStationOwners [expect=1]
SELECT    itemID AS ownerID, itemName AS ownerName, typeID FROM corporation   LEFT JOIN qaxNames ON (creatorID=itemID OR ceoID=itemID)WHERE stationID=60004420;

-- @ CorporationDB::GetOfficeRentalCost [expect=1]
 SELECT  officeRentalCost  FROM staStations  WHERE staStations.stationID = 60004420 ;

-- @ CorporationDB::GetOfficeRentalCost of no station [expect=0]
 SELECT  officeRentalCost  FROM staStations  WHERE staStations.stationID = 60009999 ;

-- @ CorporationDB::GetStationCorporationCEO [expect=1]
 SELECT corporation.ceoID  FROM corporation  LEFT JOIN staStations  ON staStations.corporationID = corporation.corporationID  WHERE staStations.stationID = 60004420 ;

-- @ CorporationDB::GetCloneType [expect=1]
 SELECT typeName, basePrice  FROM invTypes  WHERE typeID = 9942 AND groupID = 23 ;

-- @ CorporationDB::GetCloneType of a ship type [expect=0]
 SELECT typeName, basePrice  FROM invTypes  WHERE typeID = 601 AND groupID = 23 ;

-- @ CorporationDB::ChangeCloneType the clones [expect=1]
SELECT itemID FROM entity WHERE ownerID=140000001 and flag='400';

-- @ CorporationDB::ListAllCorpFactions [expect=4]
SELECT    corporationID,factionID FROM crpNPCCorporations;

-- @ CorporationDB::ListAllFactionStationCounts [expect=4]
SELECT    factionID, COUNT(DISTINCT staStations.stationID)  FROM crpNPCCorporations LEFT JOIN staStations USING (corporationID) GROUP BY factionID;

-- @ CorporationDB::ListAllFactionSystemCounts [expect=2]
SELECT    factionID, COUNT(solarSystemID)  FROM mapSolarSystems GROUP BY factionID;

-- @ CorporationDB::ListAllFactionRegions [expect=1]
SELECT    factionID,regionID  FROM mapRegions WHERE factionID IS NOT NULL ORDER BY factionID;

-- @ CorporationDB::ListAllFactionConstellations [expect=1]
SELECT    factionID,constellationID  FROM mapConstellations WHERE factionID IS NOT NULL ORDER BY factionID;

-- @ CorporationDB::ListAllFactionSolarSystems [expect=2]
SELECT    factionID,solarSystemID  FROM mapSolarSystems WHERE factionID IS NOT NULL ORDER BY factionID;

-- @ CorporationDB::ListAllFactionRaces [expect=4]
SELECT    factionID,raceID  FROM factionRaces WHERE factionID IS NOT NULL ORDER BY factionID;

-- @ CorporationDB::ListAllCorpInfo [expect=4]
SELECT corporationName, corporationID, size, extent, solarSystemID, investorID1, investorShares1, investorID2, investorShares2, investorID3, investorShares3, investorID4, investorShares4, friendID, enemyID, publicShares, initialPrice, minSecurity, scattered, fringe, corridor, hub, border, factionID, sizeFactor, stationCount, stationSystemCount, stationID, ceoID, entity.itemName AS ceoName FROM crpNPCCorporations JOIN corporation USING (corporationID) LEFT JOIN entity ON ceoID=entity.itemID;

-- @ CorporationDB::ListNPCDivisions [expect=4]
SELECT    divisionID, divisionName, description, leaderType FROM crpNPCDivisions;

-- @ CorporationDB::GetEmploymentRecord [expect=1]
SELECT startDate, corporationID, deleted    FROM chrEmployment    WHERE characterID = 140000001    ORDER BY startDate DESC;

-- @ CorporationDB::GetCorporation [expect=1]
SELECT corporationID, corporationName, description, tickerName, url, taxRate, minimumJoinStanding, corporationType, hasPlayerPersonnelManager, sendCharTerminationMessage, creatorID, ceoID, stationID, raceID, allianceID, shares, memberCount, memberLimit, allowedMemberRaceIDs, graphicID, shape1, shape2, shape3, color1, color2, color3, typeface, division1, division2, division3, division4, division5, division6, division7, deleted FROM corporation WHERE corporationID = 1000044;

-- @ CorporationDB::GetQaxOwners
SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity WHERE itemID < 140000000 AND itemID NOT IN (SELECT ownerID FROM qaxStaticOwners) UNION ALL SELECT ownerID, ownerName, typeID FROM qaxStaticOwners ORDER BY ownerID;

-- @ CorporationDB::GetOffices [expect=1]
SELECT COUNT(1) AS OfficeNumber FROM crpOffices WHERE corporationID = 1000044;

-- @ CorporationDB::Fetch [expect=0]
SELECT stationID, typeID, itemID, officeFolderID FROM crpOffices WHERE corporationID = 1000044 ORDER BY itemID LIMIT 0, 1;

-- @ CorporationDB::GetCorporationHead [expect=1]
SELECT corporation.ceoID, crpNPCCorporations.corporationID IS NOT NULL, corporation.memberCount FROM corporation LEFT JOIN crpNPCCorporations USING (corporationID) WHERE corporation.corporationID = 1000044 AND corporation.deleted = 0;

-- @ CorporationDB::UpdateCorporation stored values [expect=1]
SELECT description, url, taxRate FROM corporation WHERE corporationID = 1000044;

-- @ CorporationDB::UpdateLogo stored values [expect=1]
SELECT shape1, shape2, shape3, color1, color2, color3, typeface FROM corporation WHERE corporationID = 1000044;

-- @ CorporationDB::UpdateDivisionNames stored values [expect=1]
SELECT division1, division2, division3, division4, division5, division6, division7 FROM corporation WHERE corporationID = 1000044;

-- @ CorporationDB::CreateMemberAttributeUpdate [expect=1]
SELECT  title, corporationDateTime, corporationID,  corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther  FROM character_  WHERE character_.characterID = 140000001 ;

-- @ CorporationDB::GetMyApplications [expect=0]
 SELECT corporationID, characterID, applicationText, roles, grantableRoles, status, applicationDateTime, deleted, lastCorpUpdaterID  FROM chrApplications  WHERE characterID = 140000001 ;

-- @ CorporationDB::GetApplications [expect=0]
 SELECT corporationID, characterID, applicationText, roles, grantableRoles, status, applicationDateTime, deleted, lastCorpUpdaterID  FROM chrApplications  WHERE corporationID = 1000044 ;

-- @ CorporationDB::GetCurrentApplicationInfo [expect=0]
 SELECT status, applicationText, applicationDateTime, roles, grantableRoles, lastCorpUpdaterID, deleted  FROM chrApplications  WHERE characterID = 140000001 AND corporationID = 1000044 ;
