/*
 * Answers three read-only calls about blueprints and the materials that types are made from. Each
 * handler decodes its arguments and refuses when that fails; it then either asks a blueprint item
 * for its attributes or returns the rowset of one material query. The two material queries share
 * one helper, so both take a single type ID and fail alike, with a log entry and a null result.
 */
#include "qax-server/manufacturing/FactoryService.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/manufacturing/Blueprint.h"

namespace {

// The query must hold exactly one %u, which typeID fills.
PyRep* MaterialsQuery(uint32_t typeID, const char* query)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, query, typeID)) {
        QLOG(DATABASE__ERROR, "Could not retrieve materials for type with activity %u : %s", typeID,
             res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

}  // namespace

PyRep* FactoryDB::SelectTypeActivityMaterials(uint32_t typeID)
{
    return MaterialsQuery(typeID, "SELECT requiredTypeID, quantity, damagePerJob, activityID"
                                  " FROM typeActivityMaterials WHERE typeID = %u");
}

// Works back from a product: the subquery finds the blueprint type that makes it, and the rows are
// that blueprint's manufacturing materials (activity 1) that a job uses up whole. The subquery
// stands for a single value, so a product may have one blueprint type at most; with none it is
// NULL and no row matches.
PyRep* FactoryDB::SelectMaterialComposition(uint32_t typeID)
{
    return MaterialsQuery(typeID, "SELECT requiredTypeID AS typeID, quantity FROM typeActivityMaterials"
                                  " WHERE typeID = (SELECT blueprintTypeID FROM invBlueprintTypes WHERE productTypeID = %u)"
                                  " AND activityID = 1 AND damagePerJob = 1");
}

FactoryService::FactoryService(PyServiceMgr* mgr) : PyService(mgr, "factory")
{
    RegisterCall("GetBlueprintAttributes", &FactoryService::Handle_GetBlueprintAttributes);
    RegisterCall("GetMaterialsForTypeWithActivity", &FactoryService::Handle_GetMaterialsForTypeWithActivity);
    RegisterCall("GetMaterialCompositionOfItemType", &FactoryService::Handle_GetMaterialCompositionOfItemType);
}

PyResult FactoryService::Handle_GetBlueprintAttributes(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    RefPtr<Blueprint> blueprint = mManager->item_factory->GetBlueprint(static_cast<uint32_t>(args.arg));
    // An ID that gives no blueprint is answered with an empty result, not a refusal.
    if (!blueprint)
        return PyResult();
    return blueprint->GetBlueprintAttributes();
}

PyResult FactoryService::Handle_GetMaterialsForTypeWithActivity(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__MESSAGE, "Failed to decode args.");
    // Every activity's rows: each carries its own activityID.
    return mDB.SelectTypeActivityMaterials(static_cast<uint32_t>(args.arg1));
}

PyResult FactoryService::Handle_GetMaterialCompositionOfItemType(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__MESSAGE, "Failed to decode args.");
    return mDB.SelectMaterialComposition(static_cast<uint32_t>(args.arg));
}
