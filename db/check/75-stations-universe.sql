-- Queries of the station and universe services (stations, map, bookmarks, agents, starbases,
-- standings, faction warfare, tutorials) and the seed rows their tests use.

-- @ SolarSystemCache::Load [expect=3]
SELECT solarSystemID, solarSystemName, x, y, z, radius, security, constellationID, factionID, sunTypeID, regionID, CAST(NULL AS SIGNED) AS allianceID, 0 AS sovereigntyLevel, 0 AS constellationSovereignty FROM mapSolarSystems;

-- @ StationDB::DoGetStation [expect=1]
SELECT s.x, s.y, s.z, d.orbitID, t.hangarGraphicID, s.stationID, 0 AS upgradelevel, i.graphicID, s.regionID, s.security, s.stationTypeID, t.dockingBayGraphicID, s.officeRentalCost, s.stationName, o.description, s.constellationID, s.operationID, s.solarSystemID, t.dockOrientationX, t.dockOrientationY, t.dockOrientationZ, s.corporationID AS standingOwnerID, (SELECT CAST(COALESCE(SUM(os.serviceID), 0) AS UNSIGNED) FROM staOperationServices os WHERE os.operationID = s.operationID) AS serviceMask, s.dockingCostPerVolume, s.reprocessingHangarFlag, s.reprocessingEfficiency, t.dockEntryX, t.dockEntryY, t.dockEntryZ, s.maxShipVolumeDockable, s.corporationID AS ownerID, t.conquerable, d.radius FROM staStations s LEFT JOIN staStationTypes t ON t.stationTypeID = s.stationTypeID LEFT JOIN mapDenormalize d ON d.itemID = s.stationID LEFT JOIN invTypes i ON i.typeID = s.stationTypeID LEFT JOIN staOperations o ON o.operationID = s.operationID WHERE s.stationID = 60004420;

-- @ StationDB::GetStationItemBits [expect=1]
SELECT s.stationID, s.stationTypeID, s.corporationID AS ownerID, t.hangarGraphicID, (SELECT CAST(COALESCE(SUM(os.serviceID), 0) AS UNSIGNED) FROM staOperationServices os WHERE os.operationID = s.operationID) AS serviceMask FROM staStations s LEFT JOIN staStationTypes t ON t.stationTypeID = s.stationTypeID WHERE s.stationID = 60004421;

-- @ stations whose operation has no description or no service [expect=0]
SELECT s.stationID FROM staStations s LEFT JOIN staOperations o ON o.operationID = s.operationID WHERE o.operationID IS NULL OR NOT EXISTS (SELECT 1 FROM staOperationServices os JOIN staServices v ON v.serviceID = os.serviceID WHERE os.operationID = s.operationID);

-- @ MapDB::GetPseudoSecurities [expect=3]
SELECT solarSystemID, security FROM mapSolarSystems;

-- @ MapDB::GetStationExtraInfo [expect=3]
SELECT stationID, solarSystemID, operationID, stationTypeID, corporationID AS ownerID FROM staStations;

-- @ MapDB::GetStationOpServices [expect=8]
SELECT operationID, serviceID FROM staOperationServices;

-- @ MapDB::GetStationServiceInfo [expect=6]
SELECT serviceID, serviceName FROM staServices;

-- @ BookmarkDB::GetBookmarks [expect=1]
SELECT bookmarkID, ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID FROM bookmarks WHERE ownerID = 140000001;

-- @ BookmarkDB::GetNextAvailableBookmarkID [expect=1]
SELECT CAST(IF(EXISTS(SELECT 1 FROM bookmarks WHERE bookmarkID = 0), (SELECT MIN(b.bookmarkID) + 1 FROM bookmarks b LEFT JOIN bookmarks n ON n.bookmarkID = b.bookmarkID + 1 WHERE n.bookmarkID IS NULL), 0) AS UNSIGNED);

-- @ BookmarkDB::FindBookmarkTypeID of an item [expect=1]
SELECT e.typeID, t.groupID FROM entity e LEFT JOIN invTypes t ON t.typeID = e.typeID WHERE e.itemID = 140000002;

-- @ BookmarkDB::FindBookmarkTypeID of a celestial [expect=1]
SELECT typeID, groupID FROM mapDenormalize WHERE itemID = 40088002;

-- @ BookmarkDB::GetBookmarkInformation [expect=1]
SELECT ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID FROM bookmarks WHERE bookmarkID = 0;

-- @ BookmarkDB::CountBookmarks [expect=1]
SELECT COUNT(*) FROM bookmarks WHERE ownerID = 140000001;

-- ! BookmarkDB::SaveNewBookmarkToDatabase [expect=1]
INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, flag, memo, created, x, y, z, locationID) VALUES (1, 140000001, 40088002, 11, 0, 'it\'s here', 133485408000000000, -1.900000, 2.900000, 3.000000, 30001407);

-- ! BookmarkDB::UpdateBookmarkInDatabase [expect=1]
UPDATE bookmarks SET memo = 'moved' WHERE bookmarkID = 1 AND ownerID = 140000001;

-- ! BookmarkDB::DeleteBookmarksFromDatabase [expect=1]
DELETE FROM bookmarks WHERE ownerID = 140000001 AND bookmarkID IN (1,7);

-- @ MissionDB::GetAgents [expect=2]
SELECT agt.agentID, agt.agentTypeID, agt.divisionID, agt.level, chr.stationID, agt.quality, agt.corporationID, bl.bloodlineID, chr.gender FROM agtAgents AS agt LEFT JOIN characterStatic AS chr ON chr.characterID = agt.agentID LEFT JOIN bloodlineTypes AS bl ON bl.bloodlineID = agt.agentTypeID;

-- @ MissionDB::AgentExists [expect=1]
SELECT agentID FROM agtAgents WHERE agentID = 3008001;

-- @ agents without their static character row [expect=0]
SELECT a.agentID FROM agtAgents a LEFT JOIN characterStatic c ON c.characterID = a.agentID WHERE c.characterID IS NULL;

-- @ PosMgrDB::GetControlTowerFuelRequirements [expect=2]
SELECT controlTowerTypeID, resourceTypeID, purpose, quantity, factionID, minSecurityLevel FROM invControlTowerResources;

-- @ StandingDB::GetNPCStandings [expect=4]
SELECT fromID, toID, standing FROM npcStandings;

-- @ StandingDB::GetCharStandings [expect=1]
SELECT toID AS fromID, standing FROM chrStandings WHERE characterID = 140000001;

-- @ StandingDB::GetCorpStandings [expect=1]
SELECT toID AS fromID, standing FROM crpStandings WHERE corporationID = 1000044;

-- @ StandingDB::GetCharPrimeStandings [expect=0]
SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity WHERE itemID < 0;

-- @ StandingDB::GetCharNPCStandings [expect=1]
SELECT fromID, standing FROM chrNPCStandings WHERE characterID = 140000001;

-- @ FactionWarMgrDB::GetWarFactions [expect=1]
SELECT factionID, militiaCorporationID FROM chrFactions WHERE militiaCorporationID IS NOT NULL;

-- @ FactionWarMgrDB::GetFactionMilitiaCorporation [expect=1]
SELECT militiaCorporationID FROM chrFactions WHERE factionID = 500002;

-- @ TutorialDB::GetPageCriterias [expect=1]
SELECT tp.pageID, tpc.criteriaID FROM tutorial_pages AS tp JOIN tutorial_page_criteria AS tpc ON tpc.pageID = tp.pageID WHERE tp.tutorialID = 1;

-- @ TutorialDB::GetPages [expect=2]
SELECT pageID, pageNumber, pageName, text, imagePath, audioPath, 0 AS dataID FROM tutorial_pages WHERE tutorialID = 1 ORDER BY pageNumber;

-- @ TutorialDB::GetTutorial [expect=1]
SELECT tutorialID, tutorialName, nextTutorialID, 0 AS dataID FROM tutorials WHERE tutorialID = 1;

-- @ TutorialDB::GetTutorialCriterias [expect=1]
SELECT criteriaID FROM tutorials_criterias WHERE tutorialID = 2;

-- @ TutorialDB::GetAllTutorials [expect=2]
SELECT tutorialID, tutorialName, nextTutorialID, categoryID, 0 AS dataID FROM tutorials;

-- @ TutorialDB::GetAllCriterias [expect=2]
SELECT criteriaID, criteriaName, messageText, audioPath, 0 AS dataID FROM tutorial_criteria;

-- @ TutorialDB::GetCategories [expect=1]
SELECT categoryID, categoryName, description, 0 AS dataID FROM tutorial_categories;
