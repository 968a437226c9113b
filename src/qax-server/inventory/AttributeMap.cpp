/*
 * Holds one item's attribute values in memory, fills them from the item's type and its own
 * entity_attributes rows, and writes them back. A change made with notify set is also queued to
 * the client as an OnModuleAttributeChange event. The capacitor charge is not ticked: _Recharge
 * works it out from the time passed whenever it is read, saved, or about to be affected by a
 * change. mChanged ties these paths together, since Save does nothing while it is clear.
 */
#include "qax-server/inventory/AttributeMap.h"

#include <cinttypes>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/Client.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/AttributeMgr.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

// The attributes the capacitor's level depends on.
bool IsCapacitorAttribute(uint32_t attributeID)
{
    return attributeID == kAttrCapacitorCharge || attributeID == kAttrCapacitorCapacity ||
           attributeID == kAttrRechargeTime;
}

}  // namespace

// Recharging is measured from construction until the first _Recharge moves the mark.
AttributeMap::AttributeMap(InventoryItem& item) : mItem(item), mChanged(false), mRechargedAt(GetMSClock()) {}

void AttributeMap::_Recharge() const
{
    // Subtracting as unsigned keeps the difference right across a wrap: from 2147483647 to
    // -2147483646 is 3 ms.
    const int32_t now = GetMSClock();
    // The clock wraps; a clock set back counts as no time passed.
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(mRechargedAt));
    // The mark moves even when the function returns early below, so time that passed before the
    // item had a charge and a capacity is not credited later.
    mRechargedAt = now;
    if (elapsed <= 0)
        return;
    auto charge = mAttributes.find(kAttrCapacitorCharge);
    auto capacity = mAttributes.find(kAttrCapacitorCapacity);
    if (charge == mAttributes.end() || capacity == mAttributes.end())
        return;
    // A missing recharge time counts as 0, which RechargedLevel answers with a full capacitor, as
    // elapsed is above zero here.
    auto rechargeTime = mAttributes.find(kAttrRechargeTime);
    const double level = RechargedLevel(charge->second.get_float(), capacity->second.get_float(),
                                        rechargeTime != mAttributes.end() ? rechargeTime->second.get_float() : 0.0,
                                        static_cast<double>(elapsed));
    const EvilNumber value(level);
    // An unchanged level leaves mChanged alone, so reading a steady charge does not cause a save.
    if (value == charge->second)
        return;
    charge->second = value;
    mChanged = true;
}

bool AttributeMap::SetAttribute(uint32_t attributeID, const EvilNumber& num, bool notify)
{
    // Settle the charge under the old values first. Otherwise the time since mRechargedAt would be
    // recharged with the new capacity or recharge time.
    if (IsCapacitorAttribute(attributeID))
        _Recharge();
    auto it = mAttributes.find(attributeID);
    if (it == mAttributes.end()) {
        mAttributes.emplace(attributeID, num);
        return notify ? Add(attributeID, num) : true;
    }
    // False also means that nothing had to change, not only that a notification failed.
    if (it->second == num)
        return false;
    // The client is told before the value is stored, so a failed notification leaves the old value
    // in place.
    if (notify && !Change(attributeID, it->second, num))
        return false;
    // With notify false this does not itself mark the map as changed, so such a value reaches the
    // database only once something else sets mChanged.
    it->second = num;
    return true;
}

EvilNumber AttributeMap::GetAttribute(uint32_t attributeID) const
{
    if (attributeID == kAttrCapacitorCharge)
        _Recharge();
    auto it = mAttributes.find(attributeID);
    // A missing attribute is logged and reads as 0; HasAttribute tells it apart from a stored 0.
    if (it == mAttributes.end()) {
        sLog.Error("AttributeMap::GetAttribute()", "unable to find attribute: %u for item %u, '%s' of type %u",
                   attributeID, mItem.itemID(), mItem.itemName().c_str(), mItem.typeID());
        return EvilNumber(0);
    }
    return it->second;
}

bool AttributeMap::HasAttribute(uint32_t attributeID) const
{
    return mAttributes.find(attributeID) != mAttributes.end();
}

bool AttributeMap::Change(uint32_t attributeID, const EvilNumber& oldValue, const EvilNumber& newValue)
{
    // _Notify takes the new value first, so the arguments swap places here.
    return _Notify(attributeID, newValue, oldValue);
}

bool AttributeMap::Add(uint32_t attributeID, const EvilNumber& newValue)
{
    // There is no earlier value to report, so the new one fills both places.
    return _Notify(attributeID, newValue, newValue);
}

bool AttributeMap::_Notify(uint32_t attributeID, const EvilNumber& newValue, const EvilNumber& oldValue)
{
    // Set before sending, so the map is dirty even when the notification fails.
    mChanged = true;
    PyTuple* change = new PyTuple(7);
    change->SetItem(0, new PyString("OnModuleAttributeChange"));
    change->SetItem(1, new PyInt(static_cast<int32_t>(mItem.ownerID())));
    change->SetItem(2, new PyInt(static_cast<int32_t>(mItem.itemID())));
    change->SetItem(3, new PyInt(static_cast<int32_t>(attributeID)));
    change->SetItem(4, new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    change->SetItem(5, newValue.ToPyRep());
    change->SetItem(6, oldValue.ToPyRep());
    return SendAttributeChanges(change);
}

bool AttributeMap::SendAttributeChanges(PyTuple* attrChange)
{
    // Past this check the tuple is used up on every path: the early returns release it and
    // QueueDestinyEvent takes it over. Callers must not touch it afterwards.
    if (attrChange == nullptr) {
        sLog.Error("AttributeMap", "unable to send NULL packet");
        return false;
    }
    // Items of the system owner and station items tell nobody.
    if (mItem.ownerID() == 1 || IsStationID(mItem.itemID())) {
        attrChange->DecRef();
        return true;
    }
    // The receiver is the client currently using the factory. Without one the result is false,
    // which makes SetAttribute refuse a notifying change to an existing value.
    Client* client = mItem.factory().GetUsingClient();
    if (client == nullptr) {
        sLog.Error("AttributeMap::SendAttributeChanges()", "unable to find client:%u", mItem.ownerID());
        attrChange->DecRef();
        return false;
    }
    // Without a movement engine the event is dropped but counts as success, so the change is still
    // stored.
    if (client->Destiny() == nullptr) {
        sLog.Warning("AttributeMap::SendAttributeChanges()", "client->Destiny() returned NULL");
        attrChange->DecRef();
        return true;
    }
    client->QueueDestinyEvent(&attrChange);
    return true;
}

bool AttributeMap::Load(bool ownRows)
{
    // The type's values first; an item's own rows are read also for a type without any.
    const DgmTypeAttributeSet* set = GetTypeAttributeSet(mItem.typeID());
    if (set != nullptr) {
        for (const DmgTypeAttribute& attr : set->attributeset)
            SetAttribute(attr.attributeID, attr.number, false);
    }
    if (!ownRows)
        return true;

    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT * FROM entity_attributes WHERE itemID='%u'", mItem.itemID())) {
        sLog.Error("AttributeMap", "Error in db load query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // Own rows come after the type's values and so override them. Columns are read by position: 1
    // is the attribute, 2 the integer, 3 the real, used when the integer is NULL.
    while (res.GetRow(row)) {
        const uint32_t attributeID = row.GetUInt(1);
        const EvilNumber value = row.IsNull(2) ? EvilNumber(row.GetDouble(3)) : EvilNumber(row.GetInt64(2));
        SetAttribute(attributeID, value, false);
    }
    return true;
}

bool AttributeMap::Save()
{
    // This must come before the mChanged test, because recharging can itself make the map dirty.
    _Recharge();
    if (!mChanged)
        return true;
    bool saved = true;
    // Every attribute is written, not just the changed ones, and a failed row does not stop the
    // rest.
    for (const auto& attr : mAttributes) {
        DBErrorInfo err;
        bool ok = true;
        // The column that does not apply is written as NULL, which is how Load tells a real from
        // an integer.
        if (attr.second.get_type() == evil_number_int)
            ok = DBcore::get()->RunStatement(err,
                                             "REPLACE INTO entity_attributes (itemID, attributeID, valueInt,"
                                             " valueFloat) VALUES (%u, %u, %" PRId64 ", NULL)",
                                             mItem.itemID(), attr.first, attr.second.get_int());
        else if (attr.second.get_type() == evil_number_float)
            // Full precision: the stored real reads back unchanged.
            ok = DBcore::get()->RunStatement(err,
                                             "REPLACE INTO entity_attributes (itemID, attributeID, valueInt,"
                                             " valueFloat) VALUES (%u, %u, NULL, %.17g)",
                                             mItem.itemID(), attr.first, attr.second.get_float());
        if (!ok) {
            sLog.Error("AttributeMap", "unable to save attribute");
            saved = false;
        }
    }
    // A map that could not be written whole stays dirty.
    mChanged = !saved;
    return saved;
}

bool AttributeMap::Delete()
{
    // Removes only the database rows; the values in memory and mChanged stay as they are.
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "DELETE FROM entity_attributes WHERE itemID=%u", mItem.itemID())) {
        sLog.Error("", "Failed to delete item %u: %s", mItem.itemID(), err.c_str());
        return false;
    }
    return true;
}

bool AttributeMap::SaveIntAttribute(uint32_t attributeID, int64_t value)
{
    // Writes straight to the database, past mAttributes and mChanged, so the value in memory does
    // not follow.
    return mItem.factory().db().UpdateAttribute_int(mItem.itemID(), attributeID, static_cast<int32_t>(value));
}

bool AttributeMap::SaveFloatAttribute(uint32_t attributeID, double value)
{
    return mItem.factory().db().UpdateAttribute_double(mItem.itemID(), attributeID, value);
}
