/*
 * Loads the whole dgmTypeAttributes table once, at construction, and groups its rows into one
 * attribute set per type. Later lookups are answered from memory. GetTypeAttributeSet is the entry
 * point that also works while no manager exists.
 */
#include "qax-server/inventory/DgmTypeAttrMgr.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"

DgmTypeAttrMgr* sDgmTypeAttrMgr = nullptr;

DgmTypeAttrMgr::DgmTypeAttrMgr()
{
    DBResultSet res;
    // The grouping relies on ORDER BY: if a type's rows were scattered, a later run would replace
    // the earlier set.
    if (!DBcore::get()->RunQuery(res, "SELECT * FROM dgmTypeAttributes ORDER BY typeID")) {
        sLog.Error("DgmTypeAttrMgr", "Error in db load query: %s", res.error.c_str());
        return;
    }

    DBRowView row;
    // Marks the first row separately, since 0 could also be a type id.
    bool haveType = false;
    uint32_t currentType = 0;
    std::unique_ptr<DgmTypeAttributeSet> set;
    while (res.GetRow(row)) {
        const uint32_t typeID = row.GetUInt(0);
        if (!haveType) {
            haveType = true;
            currentType = typeID;
            set.reset(new DgmTypeAttributeSet);
        } else if (typeID != currentType) {
            // A set is stored when the next type begins. For types 5, 5, 7, set 5 is stored at the
            // third row and set 7 after the loop.
            mDgmTypeAttrInfo[currentType] = std::move(set);
            currentType = typeID;
            set.reset(new DgmTypeAttributeSet);
        }
        // Reals keep their full stored precision.
        const EvilNumber value = row.IsNull(2) ? EvilNumber(row.GetDouble(3)) : EvilNumber(row.GetInt(2));
        set->attributeset.emplace_back(static_cast<uint16_t>(row.GetUInt(1)), value);
    }
    if (haveType)
        mDgmTypeAttrInfo[currentType] = std::move(set);
}

const DgmTypeAttributeSet* DgmTypeAttrMgr::GetDgmTypeAttrSet(uint32_t typeID) const
{
    auto it = mDgmTypeAttrInfo.find(typeID);
    if (it == mDgmTypeAttrInfo.end()) {
        sLog.Error("DgmTypeAttrMgr", "unable to find typeID: %u", typeID);
        return nullptr;
    }
    if (!it->second) {
        sLog.Error("DgmTypeAttrMgr", "something went wrong with typeID: %u, db problem.... maybe", typeID);
        return nullptr;
    }
    // The manager keeps ownership, so the pointer is good only while the manager lives.
    return it->second.get();
}

const DgmTypeAttributeSet* GetTypeAttributeSet(uint32_t typeID)
{
    // Null means either no manager or no attributes for the type; callers must check.
    return sDgmTypeAttrMgr != nullptr ? sDgmTypeAttrMgr->GetDgmTypeAttrSet(typeID) : nullptr;
}
