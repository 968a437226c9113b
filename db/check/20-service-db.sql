-- Queries of the service database and the live updates.

-- @ ServiceDB::GetAccountInformation [expect=1]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'tester';

-- @ ServiceDB::GetAccountInformation banned account [expect=1]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'banned' AND banned = 1;

-- @ ServiceDB::GetAccountInformation matches the name exactly (case) [expect=0]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'Tester';

-- @ ServiceDB::GetAccountInformation matches the name exactly (trailing blank) [expect=0]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'tester ';

-- @ ServiceDB::GetAccountInformation with an apostrophe [expect=0]
SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin FROM account WHERE accountName = 'o\'brien';

-- @ ServiceDB::GetSystemInfo [expect=1]
SELECT constellationID, regionID, solarSystemName, securityClass FROM mapSolarSystems WHERE solarSystemID = 30001407;

-- @ ServiceDB::GetStaticItemInfo [expect=1]
SELECT solarSystemID, constellationID, regionID, x, y, z FROM mapDenormalize WHERE itemID = 50001002;

-- @ ServiceDB::GetStationInfo [expect=1]
SELECT solarSystemID, constellationID, regionID, x, y, z, dockEntryX, dockEntryY, dockEntryZ, dockOrientationX, dockOrientationY, dockOrientationZ FROM staStations LEFT JOIN staStationTypes USING (stationTypeID) WHERE stationID = 60004420;

-- @ ServiceDB::GetSolRow [expect=1]
SELECT     itemID,entity.typeID,ownerID,locationID,flag,contraband,singleton,quantity,    invGroups.groupID, invGroups.categoryID,    customInfo FROM entity     LEFT JOIN invTypes ON entity.typeID=invTypes.typeID    LEFT JOIN invGroups ON invTypes.groupID=invGroups.groupID WHERE entity.itemID=30001407;

-- @ ServiceDB::GetSolDroneState
SELECT     droneID, solarSystemID, ownerID, controllerID,    activityState, typeID, controllerOwnerID FROM droneState  WHERE solarSystemID=30001407;

-- @ ServiceDB::GetConstant corporationStartupCost [expect=1]
SELECT    constantValue FROM qaxConstants WHERE constantID='corporationStartupCost';

-- @ ServiceDB::GetConstant corpLogoChangeCost [expect=1]
SELECT    constantValue FROM qaxConstants WHERE constantID='corpLogoChangeCost';

-- @ ServiceDB::GetDestinationStargateID [expect=1]
SELECT toGate.itemID FROM mapJumps LEFT JOIN mapDenormalize AS fromGate ON fromGate.itemID = mapJumps.stargateID LEFT JOIN mapDenormalize AS toGate ON toGate.itemID = mapJumps.celestialID WHERE fromGate.solarSystemID = 30001407 AND toGate.solarSystemID = 30001408;

-- @ LiveUpdateDB::GenerateUpdates
SELECT updateID, updateName, description, machoVersionMin, machoVersionMax, buildNumberMin, buildNumberMax, methodName, objectID, codeType, code FROM liveupdates;
