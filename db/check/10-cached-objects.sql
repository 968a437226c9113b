-- The 88 cached-object generator queries, keyed by object ID.
-- Format of every file here: a line "-- @ label" before a query (rows are counted) or "-- ! label"
-- before a statement (affected rows are counted), then the SQL ending with ";". An optional
-- "[expect=N]" after the label makes another count a failure.

-- @ config.BulkData.allianceshortnames
SELECT allianceID, shortName FROM alliance_ShortNames;

-- @ config.BulkData.billtypes
SELECT billTypeID, billTypeName, description FROM billTypes;

-- @ config.BulkData.bloodlineNames
SELECT nameID, bloodlineID, lastName FROM bloodlineNames;

-- @ config.BulkData.bptypes
SELECT blueprintTypeID, parentBlueprintTypeID, productTypeID, productionTime, techLevel, researchProductivityTime, researchMaterialTime, researchCopyTime, researchTechTime, productivityModifier, materialModifier, wasteFactor, chanceOfReverseEngineering, maxProductionLimit FROM bpTypes;

-- @ config.BulkData.categories
SELECT categoryID, categoryName, description, 0 AS graphicID, iconID, published, 0 AS dataID FROM invCategories;

-- @ config.BulkData.certificaterelationships
SELECT relationshipID, parentID, parentTypeID, parentLevel, childID, childTypeID FROM certificateRelationShips;

-- @ config.BulkData.certificates
SELECT certificateID, categoryID, classID, grade, iconID, corpID, description, 0 AS dataID FROM crtCertificates;

-- @ config.BulkData.dgmattribs
SELECT attributeID, attributeName, attributeCategory, description, maxAttributeID, attributeIdx, graphicID, chargeRechargeTimeID, defaultValue, published, unitID, displayName, stackable, highIsGood, iconID, dataID FROM dgmattribs;

-- @ config.BulkData.dgmeffects
SELECT effectID, effectName, effectCategory, preExpression, postExpression, description, guid, iconID, isOffensive, isAssistance, durationAttributeID, trackingSpeedAttributeID, dischargeAttributeID, rangeAttributeID, falloffAttributeID, published, displayName, isWarpSafe, rangeChance, electronicChance, propulsionChance, distribution, sfxName, npcUsageChanceAttributeID, npcActivationChanceAttributeID, 0 AS graphicID, fittingUsageChanceAttributeID, 0 AS dataID FROM dgmEffects;

-- @ config.BulkData.dgmtypeattribs
SELECT typeID, attributeID, IF(valueInt IS NULL, valueFloat, valueInt) AS value FROM dgmTypeAttributes;

-- @ config.BulkData.dgmtypeeffects
SELECT typeID, effectID, isDefault FROM dgmTypeEffects;

-- @ config.BulkData.graphics
SELECT graphicID, graphicFile, graphicName, description, obsolete, graphicType, collisionFile, paperdollFile, animationTemplate, collidable, explosionID, directoryID, graphicMinX, graphicMinY, graphicMinZ, graphicMaxX, graphicMaxY, graphicMaxZ FROM graphics;

-- @ config.BulkData.groups
SELECT groupID, categoryID, groupName, description, iconID, 0 AS graphicID, useBasePrice, allowManufacture, allowRecycler, anchored, anchorable, fittableNonSingleton, 1 AS published, 0 AS dataID FROM invGroups;

-- @ config.BulkData.icons
SELECT iconID, iconFile, description, obsolete, iconType FROM icons;

-- @ config.BulkData.invmetatypes
SELECT typeID, parentTypeID, metaGroupID FROM invMetaTypes;

-- @ config.BulkData.invtypematerials
SELECT typeID, materialTypeID, quantity FROM invTypeMaterials;

-- @ config.BulkData.invtypereactions
SELECT reactionTypeID, input, typeID, quantity FROM invTypeReactions;

-- @ config.BulkData.locations
SELECT locationID, locationName, x, y, z FROM cacheLocations;

-- @ config.BulkData.locationscenes
SELECT locationID, sceneID FROM locationScenes;

-- @ config.BulkData.locationwormholeclasses
SELECT locationID, wormholeClassID FROM mapLocationWormholeClasses;

-- @ config.BulkData.mapcelestialdescriptions
SELECT celestialID, description FROM mapCelestialDescriptions;

-- @ config.BulkData.metagroups
SELECT metaGroupID, metaGroupName, description, iconID, 0 AS graphicID, 0 AS dataID FROM invMetaGroups;

-- @ config.BulkData.overviewDefaultGroups
SELECT overviewID, groupID FROM overviewDefaultGroups;

-- @ config.BulkData.overviewDefaults
SELECT dataID, overviewID, overviewName, overviewShortName FROM overviewDefaults;

-- @ config.BulkData.ownericons
SELECT ownerID, iconID FROM ownerIcons;

-- @ config.BulkData.owners
SELECT ownerID, ownerName, typeID FROM cacheOwners;

-- @ config.BulkData.paperdollColorNames
SELECT colorNameID, colorName FROM paperdollColorNames;

-- @ config.BulkData.paperdollColorRestrictions
SELECT colorNameID, gender, restrictions FROM paperdollColorRestrictions;

-- @ config.BulkData.paperdollColors
SELECT colorID, colorKey, hasSecondary, hasWeight, hasGloss FROM paperdollColors;

-- @ config.BulkData.paperdollModifierLocations
SELECT modifierLocationID, modifierKey, variationKey FROM paperdollModifierLocations;

-- @ config.BulkData.paperdollResources
SELECT paperdollResourceID, resGender, resPath, restrictions FROM paperdollResources;

-- @ config.BulkData.paperdollSculptingLocations
SELECT sculptLocationID, weightKeyCategory, weightKeyPrefix FROM paperdollSculptingLocations;

-- @ config.BulkData.ramactivities
SELECT activityID, activityName, iconNo, description, published FROM ramActivities;

-- @ config.BulkData.ramaltypes
SELECT assemblyLineTypeID, assemblyLineTypeName, assemblyLineTypeName AS typeName, description, activityID, baseTimeMultiplier, baseMaterialMultiplier, volume FROM ramAssemblyLineTypes;

-- @ config.BulkData.ramaltypesdetailpercategory
SELECT assemblyLineTypeID, ramAssemblyLineTypes.activityID, categoryID, timeMultiplier, materialMultiplier FROM ramAssemblyLineTypeDetailPerCategory LEFT JOIN ramAssemblyLineTypes USING (assemblyLineTypeID);

-- @ config.BulkData.ramaltypesdetailpergroup
SELECT assemblyLineTypeID, ramAssemblyLineTypes.activityID, groupID, timeMultiplier, materialMultiplier FROM ramAssemblyLineTypeDetailPerGroup LEFT JOIN ramAssemblyLineTypes USING (assemblyLineTypeID);

-- @ config.BulkData.ramcompletedstatuses
SELECT completedStatusID, completedStatusName FROM ramCompletedStatuses;

-- @ config.BulkData.ramtyperequirements
SELECT typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle FROM ramTypeRequirements;

-- @ config.BulkData.schematics
SELECT schematicID, schematicName, cycleTime, dataID FROM schematics;

-- @ config.BulkData.schematicspinmap
SELECT schematicID, pinTypeID FROM schematicsPinMap;

-- @ config.BulkData.schematicstypemap
SELECT schematicID, typeID, quantity, isInput FROM schematicsTypeMap;

-- @ config.BulkData.shiptypes
SELECT shipTypeID, weaponTypeID, miningTypeID, skillTypeID FROM shipTypes;

-- @ config.BulkData.sounds
SELECT soundID, soundFile, description, obsolete FROM sounds;

-- @ config.BulkData.tickernames
SELECT corporationID, tickerName, shape1, shape2, shape3, color1, color2, color3 FROM corporation WHERE hasPlayerPersonnelManager = 0;

-- @ config.BulkData.types
SELECT typeID, groupID, typeName, description, graphicID, radius, mass, volume, capacity, portionSize, raceID, basePrice, published, marketGroupID, chanceOfDuplicating, soundID, categoryID, iconID, attributeID, dataID FROM invTypes;

-- @ config.BulkData.units
SELECT unitID, unitName, displayName FROM qaxUnits;

-- @ config.Attributes
SELECT attributeID, attributeName, description, iconID, shortDescription, notes, iconID AS graphicID FROM chrAttributes;

-- @ config.Bloodlines
SELECT bloodlineID, bloodlineName, raceID, description, maleDescription, femaleDescription, shipTypeID, corporationID, perception, willpower, charisma, memory, intelligence, iconID, shortDescription, shortMaleDescription, shortFemaleDescription, 0 AS dataID FROM chrBloodlines;

-- @ config.Flags
SELECT flagID, flagName, flagName AS flagLabel, flagName AS flagGroup, flagName AS description, orderID FROM invFlags;

-- @ config.InvContrabandTypes
SELECT factionID, typeID, standingLoss, confiscateMinSec, fineByValue, attackMinSec FROM invContrabandTypes;

-- @ config.Races
SELECT raceID, raceName, description, iconID AS graphicID, shortDescription, iconID, 0 AS dataID FROM chrRaces;

-- @ config.StaticLocations
SELECT locationID, locationName, x, y, z FROM qaxStaticLocations;

-- @ config.StaticOwners
SELECT ownerID, ownerName, typeID FROM qaxStaticOwners;

-- @ config.Units
SELECT unitID, unitName, displayName FROM qaxUnits;

-- @ charCreationInfo.accessories
SELECT accessoryID, accessoryName FROM chrAccessories;

-- @ charCreationInfo.ancestries
SELECT ancestryID, ancestryName, bloodlineID, description, perception, willpower, charisma, memory, intelligence, iconID, iconID AS graphicID, shortDescription, 0 AS dataID FROM chrAncestries;

-- @ charCreationInfo.attributes
SELECT attributeID, attributeName, description, iconID, iconID AS graphicID, shortDescription, notes FROM chrAttributes;

-- @ charCreationInfo.backgrounds
SELECT backgroundID, backgroundName FROM chrBackgrounds;

-- @ charCreationInfo.beards
SELECT beardID, beardName FROM chrBeards;

-- @ charCreationInfo.bl_accessories
SELECT bloodlineID, gender, accessoryID FROM chrBLAccessories;

-- @ charCreationInfo.bl_backgrounds
SELECT backgroundID, backgroundName FROM chrBLBackgrounds;

-- @ charCreationInfo.bl_beards
SELECT bloodlineID, gender, beardID FROM chrBLBeards;

-- @ charCreationInfo.bl_costumes
SELECT bloodlineID, gender, costumeID FROM chrBLCostumes;

-- @ charCreationInfo.bl_decos
SELECT bloodlineID, gender, decoID FROM chrBLDecos;

-- @ charCreationInfo.bl_eyebrows
SELECT bloodlineID, gender, eyebrowsID FROM chrBLEyebrows;

-- @ charCreationInfo.bl_eyes
SELECT bloodlineID, gender, eyesID FROM chrBLEyes;

-- @ charCreationInfo.bl_hairs
SELECT bloodlineID, gender, hairID FROM chrBLHairs;

-- @ charCreationInfo.bl_lights
SELECT lightID, lightName FROM chrBLLights;

-- @ charCreationInfo.bl_lipsticks
SELECT bloodlineID, gender, lipstickID FROM chrBLLipsticks;

-- @ charCreationInfo.bl_makeups
SELECT bloodlineID, gender, makeupID FROM chrBLMakeups;

-- @ charCreationInfo.bl_skins
SELECT bloodlineID, gender, skinID FROM chrBLSkins;

-- @ charCreationInfo.bloodlines
SELECT bloodlineID, bloodlineName, raceID, description, maleDescription, femaleDescription, shipTypeID, corporationID, perception, willpower, charisma, memory, intelligence, iconID, iconID AS graphicID, shortDescription, shortMaleDescription, shortFemaleDescription, 0 AS dataID FROM chrBloodlines;

-- @ charCreationInfo.costumes
SELECT costumeID, costumeName FROM chrCostumes;

-- @ charCreationInfo.decos
SELECT decoID, decoName FROM chrDecos;

-- @ charCreationInfo.eyebrows
SELECT eyebrowsID, eyebrowsName FROM chrEyebrows;

-- @ charCreationInfo.eyes
SELECT eyesID, eyesName FROM chrEyes;

-- @ charCreationInfo.hairs
SELECT hairID, hairName FROM chrHairs;

-- @ charCreationInfo.lights
SELECT lightID, lightName FROM chrLights;

-- @ charCreationInfo.lipsticks
SELECT lipstickID, lipstickName FROM chrLipsticks;

-- @ charCreationInfo.makeups
SELECT makeupID, makeupName FROM chrMakeups;

-- @ charCreationInfo.races
SELECT raceID, raceName, description, iconID, iconID AS graphicID, shortDescription, 0 AS dataID FROM chrRaces;

-- @ charCreationInfo.schools
SELECT chrSchools.raceID, chrSchools.schoolID, chrSchools.schoolName, chrSchools.description, chrSchools.graphicID, chrSchools.corporationID, chrSchools.agentID, chrSchools.newAgentID, chrSchools.iconID FROM chrSchools LEFT JOIN agtAgents USING (corporationID) GROUP BY chrSchools.schoolID;

-- @ charCreationInfo.skins
SELECT skinID, skinName FROM chrSkins;

-- @ charNewExtraCreationInfo.careers
SELECT raceID, careerID, careerName, description, shortDescription, graphicID, schoolID, iconID, dataID FROM careers;

-- @ charNewExtraCreationInfo.careerskills
SELECT careerID, skillTypeID, levels FROM careerSkills;

-- @ charNewExtraCreationInfo.raceskills
SELECT raceID, skillTypeID, levels FROM raceSkills;

-- @ charNewExtraCreationInfo.specialities
SELECT careerID, specialityID, specialityName, description, shortDescription, graphicID, iconID, dataID FROM specialities;

-- @ charNewExtraCreationInfo.specialityskills
SELECT specialityID, skillTypeID, levels FROM specialitySkills;

