#ifndef QAX_QAXSERVER_INVENTORY_ATTRIBUTEMAP_H
#define QAX_QAXSERVER_INVENTORY_ATTRIBUTEMAP_H

#include <cstdint>
#include <map>

#include "qax-common/utils/EvilNumber.h"

class InventoryItem;
class PyTuple;

// The live dogma attributes of one item: its type's values, then its own rows of
// entity_attributes over them. Notified changes go to the item factory's using client as
// "OnModuleAttributeChange" destiny events and make the map dirty; a save writes every
// entry of a dirty map.
//
// The capacitor charge recharges: its level at any moment follows from the level last
// stored, the capacity, the recharge time and the time since (RechargedLevel, on the
// millisecond clock). Every read or change of the charge, its capacity or its recharge
// time, every walk over the map and every save first bring the stored level up to date.
class AttributeMap
{
public:
    typedef std::map<uint32_t, EvilNumber> AttrMap;
    typedef AttrMap::const_iterator const_iterator;

    explicit AttributeMap(InventoryItem& item);

    // True when the value was stored; false when it equals the stored one, or when the
    // notification of a change could not be delivered (the old value then stays).
    bool SetAttribute(uint32_t attributeID, const EvilNumber& num, bool notify);
    // The value, or the integer 0 with an error line when absent.
    EvilNumber GetAttribute(uint32_t attributeID) const;
    bool HasAttribute(uint32_t attributeID) const;

    // Build and send the notification of a changed or a new value; both make the map dirty.
    bool Change(uint32_t attributeID, const EvilNumber& oldValue, const EvilNumber& newValue);
    bool Add(uint32_t attributeID, const EvilNumber& newValue);
    // Takes over the tuple.
    bool SendAttributeChanges(PyTuple* attrChange);

    // The type's values and the item's stored rows (none for a new item: ownRows false);
    // false when the rows cannot be read.
    bool Load(bool ownRows = true);
    // Writes every entry when dirty; failed rows are logged, and the answer is false with
    // the map still dirty.
    bool Save();
    bool SaveAttributes() { return Save(); }
    // Deletes the item's stored rows (the map in memory stays).
    bool Delete();

    // Single rows.
    bool SaveIntAttribute(uint32_t attributeID, int64_t value);
    bool SaveFloatAttribute(uint32_t attributeID, double value);

    bool IsDirty() const { return mChanged; }
    const_iterator begin() const
    {
        _Recharge();
        return mAttributes.begin();
    }
    const_iterator end() const { return mAttributes.end(); }

private:
    bool _Notify(uint32_t attributeID, const EvilNumber& newValue, const EvilNumber& oldValue);
    // Stores the capacitor's level of now (the one place that does) and restarts its clock.
    void _Recharge() const;

    InventoryItem& mItem;
    // Mutable: reading the capacitor brings its stored level up to date.
    mutable AttrMap mAttributes;
    mutable bool mChanged;
    // The millisecond clock when the capacitor's stored level was last brought up to date.
    mutable int32_t mRechargedAt;
};

#endif
