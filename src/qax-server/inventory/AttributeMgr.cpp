/*
 * Supplies attribute defaults and rules, the capacitor recharge curve, and the managers that hold
 * values for types and items. A read on an item tries the item's own value, then its type's, then
 * the default table, and finally passes through _CalcTauCap. A write stores the value, saves it if
 * mSave and the persistence rules allow, and tells the owner's client if mNotify is set. Load and
 * ClearAll switch these flags for their own duration. The notification helpers hand Python values
 * along by ownership, so each is either sent or released.
 */
#include "qax-server/inventory/AttributeMgr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qax-common/packets/Godma.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemType.h"

namespace {

// Valid table indexes are 0 to 1547. The ids listed below are written without a bounds check, so a
// larger id needs a larger size; the highest one now is 1529.
const uint32_t kAttributeTableSize = 1548;

const std::vector<int32_t>& DefaultTable()
{
    // Built once, on the first call, and shared from then on.
    static const std::vector<int32_t> table = [] {
        struct Defaults {
            int32_t value;
            std::vector<uint16_t> ids;
        };
        static const Defaults defaults[] = {
        {1, {4, 9, 20, 47, 56, 64, 75, 109, 110, 111, 113, 120, 121, 130, 131, 132, 133, 134, 144, 145, 146, 147, 148, 149, 150, 151, 158, 162, 169, 186, 187, 202, 203, 204, 205, 207, 212, 216, 218, 219, 221, 223, 224, 225, 226, 227, 237, 242, 243, 244, 254, 263, 265, 267, 268, 269, 270, 271, 272, 273, 274, 275, 282, 306, 355, 369, 385, 387, 398, 426, 465, 466, 467, 502, 503, 517, 519, 548, 551, 576, 578, 581, 583, 600, 608, 616, 621, 626, 639, 640, 645, 646, 647, 661, 662, 663, 664, 672, 717, 721, 726, 772, 779, 837, 838, 845, 849, 853, 858, 859, 860, 863, 874, 898, 928, 947, 948, 949, 964, 965, 966, 967, 969, 970, 971, 972, 974, 975, 976, 977, 1015, 1016, 1017, 1018, 1019, 1020, 1022, 1023, 1024, 1031, 1032, 1163, 1224, 1232, 1259, 1261, 1262, 1275, 1282, 1283, 1284, 1291, 1292, 1293, 1453, 1459, 1501, 1502, 1527, 1528, 1529}},
        {100, {359, 362, 363, 364, 367, 368, 376, 386, 388, 394, 395, 396, 400, 405, 406, 428, 430, 436, 552, 1353, 1354}},
        {5, {485, 486, 487, 488, 490, 491, 492, 493, 494, 495, 496, 830, 1276}},
        {10, {597, 765, 905, 1138, 1139, 1264, 1267}},
        {3, {70, 435, 634, 635, 791, 794}},
        {30000, {929, 942, 943, 944, 945, 1034}},
        {60000, {281, 556, 676, 677, 1123, 1416}},
        {5000, {513, 580, 582, 844, 1464}},
        {10000, {419, 636, 722, 1233, 1454}},
        {20000, {458, 506, 514, 1035, 1458}},
        {15000, {247, 1021, 1214}},
        {1000, {51, 620}},
        {2500, {157, 665}},
        {100000, {584, 865}},
        {300000, {869, 1002}},
        {2, {799}},
        {6, {1133}},
        {50, {1460}},
        {75, {328}},
        {250, {690}},
        {500, {416}},
        {1399, {1332}},
        {2391, {689}},
        {8000, {505}},
        {50000, {841}},
        {75000, {154}},
        {249999, {797}},
        {600000, {470}},
        {7200000, {1162}},
        };
        // Ids in no group keep the default 0. Attribute 70, for example, stands in the group for 3
        // and gets 3. An id listed in two groups would take the value of the later one.
        std::vector<int32_t> t(kAttributeTableSize, 0);
        for (const Defaults& d : defaults)
            for (uint16_t id : d.ids)
                t[id] = d.value;
        return t;
    }();
    return table;
}

const std::vector<bool>& PersistenceTable()
{
    static const std::vector<bool> table = [] {
        // A change to one of these ids is saved even without forceSave, provided mSave is set.
        std::vector<bool> t(kAttributeTableSize, false);
        for (uint32_t id : {2, 3, 18, 276, 280, 840, 1088})
            t[id] = true;
        return t;
    }();
    return table;
}

// Attribute -> (tau attribute, cap attribute).
const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& TauCapTable()
{
    // For attribute 18, for example, the tau is read from attribute 55 and the cap from attribute
    // 482.
    static const std::map<uint32_t, std::pair<uint32_t, uint32_t>> table = {
        {18, {55, 482}},
        {264, {479, 263}},
    };
    return table;
}

}  // namespace

int32_t GetAttributeDefault(uint32_t attributeID)
{
    // Ids past the table are accepted and read as 0.
    return attributeID < kAttributeTableSize ? DefaultTable()[attributeID] : 0;
}

bool IsPersistentAttribute(uint32_t attributeID)
{
    return attributeID < kAttributeTableSize && PersistenceTable()[attributeID];
}

bool IsTauCapAttribute(uint32_t attributeID)
{
    return TauCapTable().count(attributeID) != 0;
}

bool GetTauCapAttributes(uint32_t attributeID, uint32_t& tauAttributeID, uint32_t& capAttributeID)
{
    // On a miss the two output arguments are left untouched.
    auto it = TauCapTable().find(attributeID);
    if (it == TauCapTable().end())
        return false;
    tauAttributeID = it->second.first;
    capAttributeID = it->second.second;
    return true;
}

double RechargedLevel(double level, double capacity, double rechargeTime, double elapsed)
{
    // The tests are written as negated comparisons so that NaN also takes the early return.
    if (!(capacity > 0.0))
        return 0.0;
    if (!(elapsed > 0.0))
        return level;
    // Checked after elapsed, so a zero recharge time fills the capacitor only once some time has
    // passed.
    if (!(rechargeTime > 0.0))
        return capacity;
    // The square root of the fill ratio moves exponentially towards 1. With level 25 of 100, x is
    // 0.5; after a fifth of the recharge time y is 1 - 0.5 * 0.368 = 0.816, giving about 66.6.
    // Apart from rounding, two short steps give the same result as one long one, so callers may
    // settle the level at any moment. The max keeps a negative level from producing NaN.
    const double x = std::sqrt(std::max(level, 0.0) / capacity);
    const double y = 1.0 + (x - 1.0) * std::exp(-5.0 * elapsed / rechargeTime);
    return capacity * y * y;
}

bool IsIntegralReal(double v)
{
    // The range is tested first because casting a double outside int32_t is undefined. NaN fails
    // the comparisons, 3.0 passes and 3.5 does not.
    return v >= -2147483648.0 && v <= 2147483647.0 && v == static_cast<double>(static_cast<int32_t>(v));
}

PyRep* PyRepFromReal(double v)
{
    // 5.0 becomes the integer 5, while 5.5 and 3000000000.0 become floats.
    if (IsIntegralReal(v))
        return new PyInt(static_cast<int32_t>(v));
    return new PyFloat(v);
}

/************************************************************************/
/* QAXAttributeMgr, TypeAttributeMgr                                    */
/************************************************************************/
void QAXAttributeMgr::_Store(std::map<int32_t, PyRep*>& into, Attr attr, PyRep* value)
{
    // The map owns its values. A new key starts as a null slot; an existing value is released
    // before being replaced, which lets one set of attributes be laid over another.
    PyRep*& slot = into[static_cast<int32_t>(attr)];
    PyDecRef(slot);
    slot = value;
}

void QAXAttributeMgr::EncodeAttributes(std::map<int32_t, PyRep*>& into) const
{
    // Encodes the stored numbers as they are, without going through GetReal.
    for (const auto& e : mInts)
        _Store(into, e.first, PyRepFromReal(e.second));
    for (const auto& e : mReals)
        _Store(into, e.first, PyRepFromReal(e.second));
}

PyRep* QAXAttributeMgr::GetPyRep(Attr attr) const
{
    return PyRepFromReal(GetReal(attr));
}

bool TypeAttributeMgr::Load(InventoryDB& db)
{
    return db.LoadTypeAttributes(mType.id(), *this);
}

/************************************************************************/
/* QAXAdvancedAttributeMgr, ItemAttributeMgr                            */
/************************************************************************/
void QAXAdvancedAttributeMgr::EncodeAttributes(std::map<int32_t, PyRep*>& into) const
{
    // Goes through GetPyRep, and so GetReal, instead of using the stored number, so that computed
    // adjustments show in the encoded value.
    for (const auto& e : mInts)
        _Store(into, e.first, GetPyRep(e.first));
    for (const auto& e : mReals)
        _Store(into, e.first, GetPyRep(e.first));
}

ItemAttributeMgr::ItemAttributeMgr(ItemFactory& factory, const InventoryItem& item, bool save, bool notify)
    : mFactory(factory), mItem(item), mSave(save), mNotify(notify)
{
}

double ItemAttributeMgr::GetReal(Attr attr) const
{
    // v is unset until one of the sources provides it; the default table always does, so it comes
    // last.
    double v;
    if (!_Get(attr, v) && !mItem.type().attributes._Get(attr, v))
        v = static_cast<double>(GetAttributeDefault(attr));
    _CalcTauCap(attr, v);
    return v;
}

PyRep* ItemAttributeMgr::_OldValue(Attr attr) const
{
    // Must be called before the new value is stored. Tau/cap attributes get null here because
    // their callers put a _TauCapState list in its place.
    return mNotify && !IsTauCapAttribute(attr) ? GetPyRep(attr) : nullptr;
}

PyRep* ItemAttributeMgr::_TauCapState(Attr attr, PyRep* value) const
{
    uint32_t tauAttr = 0, capAttr = 0;
    // The result is not checked, so attr must be a tau/cap attribute; for another one both ids
    // would stay 0.
    GetTauCapAttributes(attr, tauAttr, capAttr);
    PyList* state = new PyList();
    state->AddItem(value);
    state->AddItem(new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    // The tau is sent divided by 5, the same factor RechargedLevel uses: a recharge time of 1000
    // goes out as 200.
    state->AddItem(PyRepFromReal(GetReal(tauAttr) / 5));
    state->AddItem(GetPyRep(capAttr));
    return state;
}

void ItemAttributeMgr::SetInt(Attr attr, const int& v, bool forceSave)
{
    // Taken before the base class stores v, or the client would be told the new value twice.
    PyRep* oldValue = _OldValue(attr);
    AdvancedAttributeMgr<int, double>::SetInt(attr, v);
    if (mSave && (forceSave || IsPersistentAttribute(attr)))
        mFactory.db().UpdateAttribute_int(mItem.itemID(), attr, v);
    if (mNotify) {
        if (IsTauCapAttribute(attr))
            oldValue = _TauCapState(attr, new PyInt(v));
        // The new value goes out as a float even though it is stored as an integer.
        _SendAttributeChange(attr, oldValue, new PyFloat(v));
    }
}

void ItemAttributeMgr::SetReal(Attr attr, const double& v, bool forceSave)
{
    // Whole numbers in int32_t range take the integer path, so 4.0 is stored and saved as 4.
    if (IsIntegral(v)) {
        SetInt(attr, static_cast<int>(v), forceSave);
        return;
    }
    PyRep* oldValue = _OldValue(attr);
    AdvancedAttributeMgr<int, double>::SetReal(attr, v);
    if (mSave && (forceSave || IsPersistentAttribute(attr)))
        mFactory.db().UpdateAttribute_double(mItem.itemID(), attr, v);
    if (mNotify) {
        if (IsTauCapAttribute(attr))
            oldValue = _TauCapState(attr, new PyFloat(v));
        _SendAttributeChange(attr, oldValue, new PyFloat(v));
    }
}

void ItemAttributeMgr::Clear(Attr attr)
{
    PyRep* oldValue = _OldValue(attr);
    AdvancedAttributeMgr<int, double>::Clear(attr);
    // Unlike the setters, this does not ask whether the attribute is persistent: while mSave is
    // set, the row goes.
    if (mSave)
        mFactory.db().EraseAttribute(mItem.itemID(), attr);
    if (mNotify) {
        if (IsTauCapAttribute(attr))
            oldValue = _TauCapState(attr, GetPyRep(attr));
        // With the item's own value gone, GetReal falls back to the type's value or the default,
        // and that is what the client is told.
        _SendAttributeChange(attr, oldValue, new PyFloat(GetReal(attr)));
    }
}

void ItemAttributeMgr::ClearAll(bool notify)
{
    const bool oldNotify = mNotify;
    mNotify = notify;
    AttributeMgr<int, double>::ClearAll();
    mNotify = oldNotify;
}

bool ItemAttributeMgr::Load(bool notify)
{
    const bool oldNotify = mNotify;
    const bool oldSave = mSave;
    mNotify = notify;
    // Saving is off before the clearing starts: Clear erases rows while mSave is set, and values
    // just read need not be written back.
    mSave = false;
    ClearAll(notify);
    const bool res = mFactory.db().LoadItemAttributes(mItem.itemID(), *this);
    mNotify = oldNotify;
    mSave = oldSave;
    return res;
}

void ItemAttributeMgr::Save()
{
    if (mInts.empty() && mReals.empty())
        return;
    std::vector<Attr> ids;
    for (const auto& e : mInts)
        ids.push_back(e.first);
    for (const auto& e : mReals)
        ids.push_back(e.first);
    // Writes all of the item's own values whatever mSave and the persistence table say. Each is
    // saved as GetReal computes it, so tau/cap adjustments are included; values that come only
    // from the type are not copied.
    for (Attr attr : ids) {
        const double v = GetReal(attr);
        if (IsIntegral(v))
            mFactory.db().UpdateAttribute_int(mItem.itemID(), attr, static_cast<int32_t>(v));
        else
            mFactory.db().UpdateAttribute_double(mItem.itemID(), attr, v);
    }
}

void ItemAttributeMgr::EncodeAttributes(std::map<int32_t, PyRep*>& into) const
{
    // The type's values go in first so that the item's own replace them: a type value of 1000 and
    // an own value of 1200 leave 1200.
    mItem.type().attributes.EncodeAttributes(into);
    QAXAdvancedAttributeMgr::EncodeAttributes(into);
}

void ItemAttributeMgr::_SendAttributeChange(Attr attr, PyRep* oldValue, PyRep* newValue)
{
    // Both values belong to this function from here on. If the owner is not connected they are
    // released, and the change itself stands.
    Client* client = mFactory.entity_list().FindCharacter(mItem.ownerID());
    if (client == nullptr) {
        PyDecRef(oldValue);
        PyDecRef(newValue);
        return;
    }
    Notify_OnModuleAttributeChange change;
    change.ownerID = static_cast<int32_t>(mItem.ownerID());
    change.itemKey = static_cast<int32_t>(mItem.itemID());
    change.attributeID = static_cast<int32_t>(attr);
    change.time = static_cast<int64_t>(GetFileTimeNow());
    change.newValue = newValue;
    change.oldValue = oldValue;
    PyTuple* event = change.Encode();
    // The queue takes over the encoded tuple and nulls the local pointer.
    client->QueueDestinyEvent(&event);
}
