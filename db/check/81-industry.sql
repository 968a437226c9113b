-- Industry's queries and statements (FactoryDB, RamProxyDB) on the seed's assembly lines of Aldermoor
-- and the hull reinforcer blueprint. Statements write a job of their own (line 1004, the NPC character
-- 3004001) so that later checks still see the seed.

-- @ FactoryDB::SelectTypeActivityMaterials [expect=3]
SELECT requiredTypeID, quantity, damagePerJob, activityID FROM typeActivityMaterials WHERE typeID = 2047;

-- @ FactoryDB::SelectMaterialComposition [expect=2]
SELECT requiredTypeID AS typeID, quantity FROM typeActivityMaterials WHERE typeID = (SELECT blueprintTypeID FROM invBlueprintTypes WHERE productTypeID = 2046) AND activityID = 1 AND damagePerJob = 1;

-- @ RamProxyDB::LoadActivityMaterials with the skill [expect=3]
SELECT material.requiredTypeID, material.quantity, material.damagePerJob, IF(materialGroup.categoryID = 16, 1, 0) AS isSkill FROM typeActivityMaterials AS material LEFT JOIN invTypes AS materialType ON material.requiredTypeID = materialType.typeID LEFT JOIN invGroups AS materialGroup ON materialType.groupID = materialGroup.groupID WHERE material.typeID = 2047 AND material.activityID = 1 AND material.quantity > 0;

-- @ RamProxyDB::SelectPublicLines [expect=5]
SELECT station.stationID AS containerID, station.stationTypeID AS containerTypeID, station.solarSystemID AS containerLocationID, station.assemblyLineTypeID, station.quantity, station.ownerID FROM ramAssemblyLineStations AS station LEFT JOIN crpNPCCorporations AS corp ON station.ownerID = corp.corporationID WHERE station.ownerID = corp.corporationID AND station.regionID = 10000016;

-- @ RamProxyDB::SelectPersonalLines [expect=0]
SELECT station.stationID AS containerID, station.stationTypeID AS containerTypeID, station.solarSystemID AS containerLocationID, station.assemblyLineTypeID, station.quantity, station.ownerID FROM ramAssemblyLineStations AS station LEFT JOIN ramAssemblyLines AS line ON station.stationID = line.containerID AND station.assemblyLineTypeID = line.assemblyLineTypeID AND station.ownerID = line.ownerID WHERE station.ownerID = 140000001 AND (line.restrictionMask & 12) = 0;

-- @ RamProxyDB::SelectCorporationLines [expect=0]
SELECT station.stationID AS containerID, station.stationTypeID AS containerTypeID, station.solarSystemID AS containerLocationID, station.assemblyLineTypeID, station.quantity, station.ownerID FROM ramAssemblyLineStations AS station LEFT JOIN ramAssemblyLines AS line ON station.stationID = line.containerID AND station.assemblyLineTypeID = line.assemblyLineTypeID AND station.ownerID = line.ownerID WHERE station.ownerID = 1000044 AND (line.restrictionMask & 4) = 4;

-- @ RamProxyDB::SelectLinesOfContainer [expect=4]
SELECT assemblyLineID, assemblyLineTypeID, containerID, nextFreeTime, costInstall, costPerHour, restrictionMask, discountPerGoodStandingPoint, surchargePerBadStandingPoint, minimumStanding, minimumCharSecurity, minimumCorpSecurity, maximumCharSecurity, maximumCorpSecurity FROM ramAssemblyLines WHERE containerID = 60004420;

-- @ RamProxyDB::LoadLineCosts [expect=1]
SELECT assemblyLineType.baseMaterialMultiplier, assemblyLineType.baseTimeMultiplier, assemblyLine.costInstall, assemblyLine.costPerHour FROM ramAssemblyLines AS assemblyLine LEFT JOIN ramAssemblyLineTypes AS assemblyLineType ON assemblyLine.assemblyLineTypeID = assemblyLineType.assemblyLineTypeID WHERE assemblyLine.assemblyLineID = 1001;

-- @ RamProxyDB::CanLineProduce by group [expect=1]
SELECT materialMultiplier, timeMultiplier FROM ramAssemblyLineTypeDetailPerGroup JOIN ramAssemblyLines USING (assemblyLineTypeID) WHERE assemblyLineID = 1001 AND groupID = 60;

-- @ RamProxyDB::CanLineProduce by category [expect=1]
SELECT materialMultiplier, timeMultiplier FROM ramAssemblyLineTypeDetailPerCategory JOIN ramAssemblyLines USING (assemblyLineTypeID) JOIN invGroups USING (categoryID) WHERE assemblyLineID = 1002 AND groupID = 163;

-- @ RamProxyDB::CanLineProduce a hull line takes no modules [expect=0]
SELECT materialMultiplier, timeMultiplier FROM ramAssemblyLineTypeDetailPerCategory JOIN ramAssemblyLines USING (assemblyLineTypeID) JOIN invGroups USING (categoryID) WHERE assemblyLineID = 1101 AND groupID = 60;

-- @ RamProxyDB::LoadLineNextFreeTime [expect=1]
SELECT nextFreeTime FROM ramAssemblyLines WHERE assemblyLineID = 1001;

-- @ RamProxyDB::LoadLineRestrictions [expect=1]
SELECT ownerID, minimumCharSecurity, maximumCharSecurity, restrictionMask, activityID, containerID FROM ramAssemblyLines WHERE assemblyLineID = 1001;

-- @ RamProxyDB::LookupContainerRegion [expect=4]
SELECT regionID FROM ramAssemblyLineStations WHERE stationID = 60004420;

-- @ RamProxyDB::LookupStationName [expect=1]
SELECT stationName FROM staStations WHERE stationID = 60004420;

-- @ RamProxyDB::CountOpenManufacturingJobs [expect=1]
SELECT COUNT(job.jobID) FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS line ON job.assemblyLineID = line.assemblyLineID WHERE job.installerID = 140000001 AND job.completedStatusID = 0 AND line.activityID = 1;

-- @ RamProxyDB::CountOpenResearchJobs [expect=1]
SELECT COUNT(job.jobID) FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS line ON job.assemblyLineID = line.assemblyLineID WHERE job.installerID = 140000001 AND job.completedStatusID = 0 AND line.activityID != 1;

-- @ assembly lines whose installation is missing or offers no such line type [expect=0]
SELECT l.assemblyLineID FROM ramAssemblyLines l LEFT JOIN ramAssemblyLineStations s ON s.stationID = l.containerID AND s.assemblyLineTypeID = l.assemblyLineTypeID LEFT JOIN ramAssemblyLineTypes t ON t.assemblyLineTypeID = l.assemblyLineTypeID WHERE s.stationID IS NULL OR t.assemblyLineTypeID IS NULL OR t.activityID <> l.activityID;

-- ! RamProxyDB::InsertJob [expect=1]
INSERT INTO ramJobs (ownerID, installerID, assemblyLineID, installedItemID, installTime, beginProductionTime, endProductionTime, description, runs, outputFlag, completedStatusID, installedInSolarSystemID, licensedProductionRuns) VALUES (3004001, 3004001, 1004, 140000008, 134425440000000000, 134425440000000000, 134425444200000000, 'a copy of \'it\'', 2, 4, 0, 60004420, 10);

-- ! RamProxyDB::InsertJob the line's next free time [expect=1]
UPDATE ramAssemblyLines SET nextFreeTime = 134425444200000000 WHERE assemblyLineID = 1004;

-- @ RamProxyDB::SelectJobs one row per job [expect=1]
SET SESSION sql_mode = CONCAT(@@sql_mode, ',ONLY_FULL_GROUP_BY'); SELECT job.jobID, job.assemblyLineID, assemblyLine.containerID, job.installedItemID, installedItem.typeID AS installedItemTypeID, installedItem.ownerID AS installedItemOwnerID, blueprint.productivityLevel AS installedItemProductivityLevel, blueprint.materialLevel AS installedItemMaterialLevel, IF(assemblyLine.activityID = 1, blueprintType.productTypeID, installedItem.typeID) AS outputTypeID, job.outputFlag, job.installerID, assemblyLine.activityID, job.runs, job.installTime, job.beginProductionTime, job.pauseProductionTime, job.endProductionTime, job.completedStatusID != 0 AS completed, job.licensedProductionRuns, job.installedInSolarSystemID, job.completedStatusID AS completedStatus, station.stationTypeID AS containerTypeID, station.solarSystemID AS containerLocationID FROM ramJobs AS job LEFT JOIN entity AS installedItem ON job.installedItemID = installedItem.itemID LEFT JOIN ramAssemblyLines AS assemblyLine ON job.assemblyLineID = assemblyLine.assemblyLineID LEFT JOIN invBlueprints AS blueprint ON installedItem.itemID = blueprint.blueprintID LEFT JOIN invBlueprintTypes AS blueprintType ON installedItem.typeID = blueprintType.blueprintTypeID LEFT JOIN (SELECT stationID, MIN(stationTypeID) AS stationTypeID, MIN(solarSystemID) AS solarSystemID FROM ramAssemblyLineStations GROUP BY stationID) AS station ON assemblyLine.containerID = station.stationID WHERE job.ownerID = 3004001 AND job.completedStatusID = 0 AND job.installTime >= 0 AND job.endProductionTime <= 18446744073709551615 ORDER BY job.jobID;

-- @ RamProxyDB::LoadJobCompletionState [expect=1]
SELECT job.ownerID, job.endProductionTime, job.completedStatusID, line.restrictionMask FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS line ON line.assemblyLineID = job.assemblyLineID WHERE job.jobID = 1;

-- @ RamProxyDB::LoadJobDelivery [expect=1]
SELECT job.installedItemID, job.ownerID, job.outputFlag, job.runs, job.licensedProductionRuns, assemblyLine.activityID, assemblyLine.containerID FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS assemblyLine ON job.assemblyLineID = assemblyLine.assemblyLineID WHERE job.jobID = 1;

-- ! RamProxyDB::SetJobStatus [expect=1]
UPDATE ramJobs SET completedStatusID = 1 WHERE jobID = 1 AND completedStatusID = 0;

-- ! RamProxyDB::SetJobStatus once only [expect=0]
UPDATE ramJobs SET completedStatusID = 2 WHERE jobID = 1 AND completedStatusID = 0;
