/*
 * Turns an object name such as "config.BulkData.units" into a Python object built from a database
 * query. A static table pairs each name with its SQL text, its result shape and, for some, a
 * different name for error logs. The constructor indexes the table by name; GetCachableObject
 * finds the entry there and passes it to _Generate, which runs the query and converts the rows. No
 * result is kept here, so asking twice queries the database twice. A null answer stands for an
 * unknown name as well as for a failed query, and only the log tells them apart.
 */
#include "qax-server/cache/ObjCacheDB.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"

// The shapes are a CRowSet, except the five objects sent as a list of packed rows.
const ObjCacheDB::Generator ObjCacheDB::kGenerators[] = {
    {"config.BulkData.allianceshortnames", kRowSet, "config.BulkData.alliance_ShortNames",
     "SELECT allianceID, shortName FROM alliance_ShortNames"},
    {"config.BulkData.billtypes", kRowSet, nullptr,
     "SELECT billTypeID, billTypeName, description FROM billTypes"},
    {"config.BulkData.bloodlineNames", kRowSet, nullptr,
     "SELECT nameID, bloodlineID, lastName FROM bloodlineNames"},
    {"config.BulkData.bptypes", kRowSet, nullptr,
     "SELECT blueprintTypeID, parentBlueprintTypeID, productTypeID, productionTime, techLevel, "
     "researchProductivityTime, researchMaterialTime, researchCopyTime, researchTechTime, "
     "productivityModifier, materialModifier, wasteFactor, chanceOfReverseEngineering, maxProductionLimit FROM"
     " bpTypes"},
    {"config.BulkData.categories", kRowSet, nullptr,
     "SELECT categoryID, categoryName, description, 0 AS graphicID, iconID, published, 0 AS dataID FROM "
     "invCategories"},
    {"config.BulkData.certificaterelationships", kRowSet, nullptr,
     "SELECT relationshipID, parentID, parentTypeID, parentLevel, childID, childTypeID FROM "
     "certificateRelationShips"},
    {"config.BulkData.certificates", kRowSet, nullptr,
     "SELECT certificateID, categoryID, classID, grade, iconID, corpID, description, 0 AS dataID FROM "
     "crtCertificates"},
    {"config.BulkData.dgmattribs", kRowSet, nullptr,
     "SELECT attributeID, attributeName, attributeCategory, description, maxAttributeID, attributeIdx, "
     "graphicID, chargeRechargeTimeID, defaultValue, published, unitID, displayName, stackable, highIsGood, "
     "iconID, dataID FROM dgmattribs"},
    {"config.BulkData.dgmeffects", kRowSet, nullptr,
     "SELECT effectID, effectName, effectCategory, preExpression, postExpression, description, guid, iconID, "
     "isOffensive, isAssistance, durationAttributeID, trackingSpeedAttributeID, dischargeAttributeID, "
     "rangeAttributeID, falloffAttributeID, published, displayName, isWarpSafe, rangeChance, electronicChance,"
     " propulsionChance, distribution, sfxName, npcUsageChanceAttributeID, npcActivationChanceAttributeID, 0 "
     "AS graphicID, fittingUsageChanceAttributeID, 0 AS dataID FROM dgmEffects"},
    {"config.BulkData.dgmtypeattribs", kRowSet, nullptr,
     "SELECT typeID, attributeID, IF(valueInt IS NULL, valueFloat, valueInt) AS value FROM dgmTypeAttributes"},
    {"config.BulkData.dgmtypeeffects", kRowSet, nullptr,
     "SELECT typeID, effectID, isDefault FROM dgmTypeEffects"},
    {"config.BulkData.graphics", kRowSet, nullptr,
     "SELECT graphicID, graphicFile, graphicName, description, obsolete, graphicType, collisionFile, "
     "paperdollFile, animationTemplate, collidable, explosionID, directoryID, graphicMinX, graphicMinY, "
     "graphicMinZ, graphicMaxX, graphicMaxY, graphicMaxZ FROM graphics"},
    {"config.BulkData.groups", kRowSet, nullptr,
     "SELECT groupID, categoryID, groupName, description, iconID, 0 AS graphicID, useBasePrice, "
     "allowManufacture, allowRecycler, anchored, anchorable, fittableNonSingleton, 1 AS published, 0 AS dataID"
     " FROM invGroups"},
    {"config.BulkData.icons", kRowSet, nullptr,
     "SELECT iconID, iconFile, description, obsolete, iconType FROM icons"},
    {"config.BulkData.invmetatypes", kRowSet, nullptr,
     "SELECT typeID, parentTypeID, metaGroupID FROM invMetaTypes"},
    {"config.BulkData.invtypematerials", kRowSet, "config.BulkData.invTypeMaterials",
     "SELECT typeID, materialTypeID, quantity FROM invTypeMaterials"},
    {"config.BulkData.invtypereactions", kRowSet, nullptr,
     "SELECT reactionTypeID, input, typeID, quantity FROM invTypeReactions"},
    {"config.BulkData.locations", kRowSet, nullptr,
     "SELECT locationID, locationName, x, y, z FROM cacheLocations"},
    {"config.BulkData.locationscenes", kRowSet, "config.BulkData.locationScenes",
     "SELECT locationID, sceneID FROM locationScenes"},
    {"config.BulkData.locationwormholeclasses", kRowSet, nullptr,
     "SELECT locationID, wormholeClassID FROM mapLocationWormholeClasses"},
    {"config.BulkData.mapcelestialdescriptions", kRowSet, nullptr,
     "SELECT celestialID, description FROM mapCelestialDescriptions"},
    {"config.BulkData.metagroups", kRowSet, nullptr,
     "SELECT metaGroupID, metaGroupName, description, iconID, 0 AS graphicID, 0 AS dataID FROM invMetaGroups"},
    {"config.BulkData.overviewDefaultGroups", kRowSet, nullptr,
     "SELECT overviewID, groupID FROM overviewDefaultGroups"},
    {"config.BulkData.overviewDefaults", kRowSet, nullptr,
     "SELECT dataID, overviewID, overviewName, overviewShortName FROM overviewDefaults"},
    {"config.BulkData.ownericons", kRowSet, "config.BulkData.ownerIcons",
     "SELECT ownerID, iconID FROM ownerIcons"},
    {"config.BulkData.owners", kRowSet, nullptr,
     "SELECT ownerID, ownerName, typeID FROM cacheOwners"},
    {"config.BulkData.paperdollColorNames", kRowSet, nullptr,
     "SELECT colorNameID, colorName FROM paperdollColorNames"},
    {"config.BulkData.paperdollColorRestrictions", kRowSet, nullptr,
     "SELECT colorNameID, gender, restrictions FROM paperdollColorRestrictions"},
    {"config.BulkData.paperdollColors", kRowSet, nullptr,
     "SELECT colorID, colorKey, hasSecondary, hasWeight, hasGloss FROM paperdollColors"},
    {"config.BulkData.paperdollModifierLocations", kRowSet, nullptr,
     "SELECT modifierLocationID, modifierKey, variationKey FROM paperdollModifierLocations"},
    {"config.BulkData.paperdollResources", kRowSet, nullptr,
     "SELECT paperdollResourceID, resGender, resPath, restrictions FROM paperdollResources"},
    {"config.BulkData.paperdollSculptingLocations", kRowSet, nullptr,
     "SELECT sculptLocationID, weightKeyCategory, weightKeyPrefix FROM paperdollSculptingLocations"},
    {"config.BulkData.ramactivities", kRowSet, nullptr,
     "SELECT activityID, activityName, iconNo, description, published FROM ramActivities"},
    {"config.BulkData.ramaltypes", kRowSet, nullptr,
     "SELECT assemblyLineTypeID, assemblyLineTypeName, assemblyLineTypeName AS typeName, description, "
     "activityID, baseTimeMultiplier, baseMaterialMultiplier, volume FROM ramAssemblyLineTypes"},
    {"config.BulkData.ramaltypesdetailpercategory", kRowSet, nullptr,
     "SELECT assemblyLineTypeID, ramAssemblyLineTypes.activityID, categoryID, timeMultiplier, "
     "materialMultiplier FROM ramAssemblyLineTypeDetailPerCategory LEFT JOIN ramAssemblyLineTypes USING "
     "(assemblyLineTypeID)"},
    {"config.BulkData.ramaltypesdetailpergroup", kRowSet, nullptr,
     "SELECT assemblyLineTypeID, ramAssemblyLineTypes.activityID, groupID, timeMultiplier, materialMultiplier "
     "FROM ramAssemblyLineTypeDetailPerGroup LEFT JOIN ramAssemblyLineTypes USING (assemblyLineTypeID)"},
    {"config.BulkData.ramcompletedstatuses", kRowSet, nullptr,
     "SELECT completedStatusID, completedStatusName FROM ramCompletedStatuses"},
    {"config.BulkData.ramtyperequirements", kRowSet, nullptr,
     "SELECT typeID, activityID, requiredTypeID, quantity, damagePerJob, recycle FROM ramTypeRequirements"},
    {"config.BulkData.schematics", kRowSet, nullptr,
     "SELECT schematicID, schematicName, cycleTime, dataID FROM schematics"},
    {"config.BulkData.schematicspinmap", kRowSet, "config.BulkData.schematicsPinMap",
     "SELECT schematicID, pinTypeID FROM schematicsPinMap"},
    {"config.BulkData.schematicstypemap", kRowSet, "config.BulkData.schematicsTypeMap",
     "SELECT schematicID, typeID, quantity, isInput FROM schematicsTypeMap"},
    {"config.BulkData.shiptypes", kRowSet, nullptr,
     "SELECT shipTypeID, weaponTypeID, miningTypeID, skillTypeID FROM shipTypes"},
    {"config.BulkData.sounds", kRowSet, nullptr,
     "SELECT soundID, soundFile, description, obsolete FROM sounds"},
    {"config.BulkData.tickernames", kRowSet, nullptr,
     "SELECT corporationID, tickerName, shape1, shape2, shape3, color1, color2, color3 FROM corporation WHERE "
     "hasPlayerPersonnelManager = 0"},
    {"config.BulkData.types", kRowSet, nullptr,
     "SELECT typeID, groupID, typeName, description, graphicID, radius, mass, volume, capacity, portionSize, "
     "raceID, basePrice, published, marketGroupID, chanceOfDuplicating, soundID, categoryID, iconID, "
     "attributeID, dataID FROM invTypes"},
    {"config.BulkData.units", kRowSet, nullptr,
     "SELECT unitID, unitName, displayName FROM qaxUnits"},
    {"config.Attributes", kPackedRowList, nullptr,
     "SELECT attributeID, attributeName, description, iconID, shortDescription, notes, iconID AS graphicID "
     "FROM chrAttributes"},
    {"config.Bloodlines", kPackedRowList, nullptr,
     "SELECT bloodlineID, bloodlineName, raceID, description, maleDescription, femaleDescription, shipTypeID, "
     "corporationID, perception, willpower, charisma, memory, intelligence, iconID, shortDescription, "
     "shortMaleDescription, shortFemaleDescription, 0 AS dataID FROM chrBloodlines"},
    {"config.Flags", kPackedRowList, nullptr,
     "SELECT flagID, flagName, flagName AS flagLabel, flagName AS flagGroup, flagName AS description, orderID "
     "FROM invFlags"},
    {"config.InvContrabandTypes", kRowSet, nullptr,
     "SELECT factionID, typeID, standingLoss, confiscateMinSec, fineByValue, attackMinSec FROM "
     "invContrabandTypes"},
    {"config.Races", kPackedRowList, nullptr,
     "SELECT raceID, raceName, description, iconID AS graphicID, shortDescription, iconID, 0 AS dataID FROM "
     "chrRaces"},
    {"config.StaticLocations", kRowSet, nullptr,
     "SELECT locationID, locationName, x, y, z FROM qaxStaticLocations"},
    {"config.StaticOwners", kRowSet, nullptr,
     "SELECT ownerID, ownerName, typeID FROM qaxStaticOwners"},
    {"config.Units", kPackedRowList, nullptr,
     "SELECT unitID, unitName, displayName FROM qaxUnits"},
    {"charCreationInfo.accessories", kRowSet, nullptr,
     "SELECT accessoryID, accessoryName FROM chrAccessories"},
    {"charCreationInfo.ancestries", kRowSet, nullptr,
     "SELECT ancestryID, ancestryName, bloodlineID, description, perception, willpower, charisma, memory, "
     "intelligence, iconID, iconID AS graphicID, shortDescription, 0 AS dataID FROM chrAncestries"},
    {"charCreationInfo.attributes", kRowSet, nullptr,
     "SELECT attributeID, attributeName, description, iconID, iconID AS graphicID, shortDescription, notes "
     "FROM chrAttributes"},
    {"charCreationInfo.backgrounds", kRowSet, nullptr,
     "SELECT backgroundID, backgroundName FROM chrBackgrounds"},
    {"charCreationInfo.beards", kRowSet, nullptr,
     "SELECT beardID, beardName FROM chrBeards"},
    {"charCreationInfo.bl_accessories", kRowSet, nullptr,
     "SELECT bloodlineID, gender, accessoryID FROM chrBLAccessories"},
    {"charCreationInfo.bl_backgrounds", kRowSet, nullptr,
     "SELECT backgroundID, backgroundName FROM chrBLBackgrounds"},
    {"charCreationInfo.bl_beards", kRowSet, nullptr,
     "SELECT bloodlineID, gender, beardID FROM chrBLBeards"},
    {"charCreationInfo.bl_costumes", kRowSet, nullptr,
     "SELECT bloodlineID, gender, costumeID FROM chrBLCostumes"},
    {"charCreationInfo.bl_decos", kRowSet, nullptr,
     "SELECT bloodlineID, gender, decoID FROM chrBLDecos"},
    {"charCreationInfo.bl_eyebrows", kRowSet, nullptr,
     "SELECT bloodlineID, gender, eyebrowsID FROM chrBLEyebrows"},
    {"charCreationInfo.bl_eyes", kRowSet, nullptr,
     "SELECT bloodlineID, gender, eyesID FROM chrBLEyes"},
    {"charCreationInfo.bl_hairs", kRowSet, nullptr,
     "SELECT bloodlineID, gender, hairID FROM chrBLHairs"},
    {"charCreationInfo.bl_lights", kRowSet, nullptr,
     "SELECT lightID, lightName FROM chrBLLights"},
    {"charCreationInfo.bl_lipsticks", kRowSet, nullptr,
     "SELECT bloodlineID, gender, lipstickID FROM chrBLLipsticks"},
    {"charCreationInfo.bl_makeups", kRowSet, nullptr,
     "SELECT bloodlineID, gender, makeupID FROM chrBLMakeups"},
    {"charCreationInfo.bl_skins", kRowSet, nullptr,
     "SELECT bloodlineID, gender, skinID FROM chrBLSkins"},
    {"charCreationInfo.bloodlines", kRowSet, nullptr,
     "SELECT bloodlineID, bloodlineName, raceID, description, maleDescription, femaleDescription, shipTypeID, "
     "corporationID, perception, willpower, charisma, memory, intelligence, iconID, iconID AS graphicID, "
     "shortDescription, shortMaleDescription, shortFemaleDescription, 0 AS dataID FROM chrBloodlines"},
    {"charCreationInfo.costumes", kRowSet, nullptr,
     "SELECT costumeID, costumeName FROM chrCostumes"},
    {"charCreationInfo.decos", kRowSet, nullptr,
     "SELECT decoID, decoName FROM chrDecos"},
    {"charCreationInfo.eyebrows", kRowSet, nullptr,
     "SELECT eyebrowsID, eyebrowsName FROM chrEyebrows"},
    {"charCreationInfo.eyes", kRowSet, nullptr,
     "SELECT eyesID, eyesName FROM chrEyes"},
    {"charCreationInfo.hairs", kRowSet, nullptr,
     "SELECT hairID, hairName FROM chrHairs"},
    {"charCreationInfo.lights", kRowSet, nullptr,
     "SELECT lightID, lightName FROM chrLights"},
    {"charCreationInfo.lipsticks", kRowSet, nullptr,
     "SELECT lipstickID, lipstickName FROM chrLipsticks"},
    {"charCreationInfo.makeups", kRowSet, nullptr,
     "SELECT makeupID, makeupName FROM chrMakeups"},
    {"charCreationInfo.races", kRowSet, nullptr,
     "SELECT raceID, raceName, description, iconID, iconID AS graphicID, shortDescription, 0 AS dataID FROM "
     "chrRaces"},
    {"charCreationInfo.schools", kRowSet, nullptr,
     "SELECT chrSchools.raceID, chrSchools.schoolID, chrSchools.schoolName, chrSchools.description, "
     "chrSchools.graphicID, chrSchools.corporationID, chrSchools.agentID, chrSchools.newAgentID, "
     "chrSchools.iconID FROM chrSchools LEFT JOIN agtAgents USING (corporationID) GROUP BY chrSchools.schoolID"},
    {"charCreationInfo.skins", kRowSet, nullptr,
     "SELECT skinID, skinName FROM chrSkins"},
    {"charNewExtraCreationInfo.careers", kRowSet, nullptr,
     "SELECT raceID, careerID, careerName, description, shortDescription, graphicID, schoolID, iconID, dataID "
     "FROM careers"},
    {"charNewExtraCreationInfo.careerskills", kRowSet, nullptr,
     "SELECT careerID, skillTypeID, levels FROM careerSkills"},
    {"charNewExtraCreationInfo.raceskills", kRowSet, "charNewExtraCreationInfo.raceSkills",
     "SELECT raceID, skillTypeID, levels FROM raceSkills"},
    {"charNewExtraCreationInfo.specialities", kRowSet, nullptr,
     "SELECT careerID, specialityID, specialityName, description, shortDescription, graphicID, iconID, dataID "
     "FROM specialities"},
    {"charNewExtraCreationInfo.specialityskills", kRowSet, nullptr,
     "SELECT specialityID, skillTypeID, levels FROM specialitySkills"},
};

// Builds the name index that both public lookups depend on; no query runs yet, so a mistake in a
// table's SQL shows only when that object is first requested. The index holds pointers into the
// static table and not copies, which works because the table lives as long as the program. To
// offer another object, a new row in the table is enough.
ObjCacheDB::ObjCacheDB()
{
    // The loop variable has to be a reference. With a copy, the stored address would be that of a
    // local that is gone after each pass, and the index would be left with dangling pointers. If
    // two rows had the same objectID, the assignment would let the later one replace the earlier
    // without any notice.
    for (const Generator& gen : kGenerators)
        mGenerators[gen.objectID] = &gen;
}

// Expects a name from the table's first column. The third column is log text and is not indexed.
// For example, "config.Races" finds its row and comes back as a list of packed rows, while
// "config.Race" is logged and gives null. Callers have to test for null before they use the
// result.
PyRep* ObjCacheDB::GetCachableObject(const std::string& objectID) const
{
    // Uses find because the method is const and because indexing with [] would add an empty entry
    // for an unknown name. That entry would hold a null pointer, which would then be dereferenced
    // below, and the name would also turn up in GetObjectIDs.
    auto it = mGenerators.find(objectID);
    if (it == mGenerators.end()) {
        QLOG(SERVICE__ERROR, "Unable to find cachable object generator for type '%s'", LogClientText(objectID).c_str());
        return nullptr;
    }
    // The stored pointer needs no null test: the constructor writes only addresses of table rows
    // into the index. A failure in the query comes back from here as null, with its own log line.
    return _Generate(*it->second);
}

// Lists the names that GetCachableObject can find, without touching the database. A name in the
// list is therefore no promise of a result, as its query may still fail. The order is that of the
// index and need not match the table, and a name that stood twice in the table would be listed
// once. The strings are copies, so the caller may change or keep them.
std::vector<std::string> ObjCacheDB::GetObjectIDs() const
{
    std::vector<std::string> ids;
    // The final count is known in advance, so the vector allocates its storage once and doesn't
    // grow while the names are added.
    ids.reserve(mGenerators.size());
    for (const auto& entry : mGenerators)
        ids.push_back(entry.first);
    return ids;
}

// Runs one row's query and converts the result, in that order, since the conversion needs a result
// set that was filled successfully. The names in the SELECT are part of the outcome: an alias such
// as "0 AS dataID" adds a column that is 0 in every row. In config.BulkData.dgmtypeattribs, value
// is valueInt where there is one and valueFloat otherwise, so a NULL and 2.5 give 2.5, while 5 and
// NULL give 5. Renaming or dropping a column in the table changes the object that is built.
PyRep* ObjCacheDB::_Generate(const Generator& gen) const
{
    // Carries the rows when the query succeeds and the error text when it fails, so both branches
    // below read from it. It is local and ends with this call.
    DBResultSet res;
    // The SQL is passed as an argument to "%s" and not as the format itself. A percent sign in a
    // query, as in a LIKE pattern, would otherwise be read as a format directive and take
    // arguments that aren't there.
    if (!DBcore::get()->RunQuery(res, "%s", gen.query)) {
        // The log name falls back to objectID because errorName is null for most rows, and a null
        // pointer must not be given to %s. A failure of "config.BulkData.ownericons" is logged as
        // "config.BulkData.ownerIcons", while "config.Units" is logged under its own name.
        QLOG(SERVICE__ERROR, "Error in query for cached object '%s': %s",
             gen.errorName != nullptr ? gen.errorName : gen.objectID, res.error.c_str());
        // Null is for failure only. A query that succeeds but finds no rows goes past this point
        // and is still converted, so an empty table doesn't look like an error to the caller.
        return nullptr;
    }
    // The shape belongs to the requested name and not to the data. "config.BulkData.units" and
    // "config.Units" run the same SELECT on qaxUnits, yet the first becomes a CRowSet and the
    // second a packed row list. Changing the shape in a table row therefore changes the kind of
    // object that is returned, even when its SQL stays the same.
    if (gen.shape == kPackedRowList)
        return DBResultToPackedRowList(res);
    // Any shape other than kPackedRowList ends up here. A third shape would need its own branch
    // above this line, or its rows would be turned into a CRowSet without any warning.
    return DBResultToCRowset(res);
}
