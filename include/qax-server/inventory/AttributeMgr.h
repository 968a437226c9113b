#ifndef QAX_QAXSERVER_INVENTORY_ATTRIBUTEMGR_H
#define QAX_QAXSERVER_INVENTORY_ATTRIBUTEMGR_H

#include <cmath>
#include <cstdint>
#include <map>

#include "common/time/Timer.h"

class PyRep;
class InventoryDB;
class InventoryItem;
class ItemFactory;
class ItemType;

// Built-in default of an attribute id (0 outside 0..1547).
int32_t GetAttributeDefault(uint32_t attributeID);
// Whether changes of the attribute are always written (outside 0..1547: no).
bool IsPersistentAttribute(uint32_t attributeID);
// Whether the attribute recharges over time toward a cap; gives its tau and cap attributes.
bool IsTauCapAttribute(uint32_t attributeID);
bool GetTauCapAttributes(uint32_t attributeID, uint32_t& tauAttributeID, uint32_t& capAttributeID);

// The level of a value that recharges toward its capacity, elapsed (in the unit of the
// recharge time) after it stood at level:
// capacity x (1 + (sqrt(level / capacity) - 1) x e^(-5 x elapsed / rechargeTime))^2.
// Without a capacity it is 0; with no time passed, level; without a recharge time, full
// once any time has passed.
double RechargedLevel(double level, double capacity, double rechargeTime, double elapsed);

// Whether a real equals its own truncation to a 32-bit int.
bool IsIntegralReal(double v);
// Int for an integral value, else Real; a new node owned by the caller.
PyRep* PyRepFromReal(double v);

// Attribute values split into an integer table and a real table, with the built-in
// defaults behind them. An id is in at most one of the two tables.
template <typename _Int, typename _Real>
class AttributeMgr
{
public:
    typedef uint32_t Attr;

    AttributeMgr() {}
    virtual ~AttributeMgr() {}

    virtual _Int GetInt(Attr attr) const { return static_cast<_Int>(GetReal(attr)); }
    virtual _Real GetReal(Attr attr) const
    {
        _Real v;
        if (_Get(attr, v))
            return v;
        return static_cast<_Real>(GetAttributeDefault(attr));
    }
    virtual void SetInt(Attr attr, const _Int& v)
    {
        mReals.erase(attr);
        mInts[attr] = v;
    }
    virtual void SetReal(Attr attr, const _Real& v)
    {
        if (IsIntegral(v)) {
            SetInt(attr, static_cast<_Int>(v));
            return;
        }
        mInts.erase(attr);
        mReals[attr] = v;
    }
    virtual void Clear(Attr attr)
    {
        mInts.erase(attr);
        mReals.erase(attr);
    }
    virtual void ClearAll()
    {
        for (auto it = mInts.begin(); it != mInts.end();) {
            const Attr attr = (it++)->first;
            Clear(attr);
        }
        for (auto it = mReals.begin(); it != mReals.end();) {
            const Attr attr = (it++)->first;
            Clear(attr);
        }
    }

    // The real table first, then the integer table; false when in neither.
    bool _Get(Attr attr, _Real& v) const
    {
        auto r = mReals.find(attr);
        if (r != mReals.end()) {
            v = r->second;
            return true;
        }
        auto i = mInts.find(attr);
        if (i != mInts.end()) {
            v = static_cast<_Real>(i->second);
            return true;
        }
        return false;
    }

    _Real radius() const { return GetReal(162); }
    _Real mass() const { return GetReal(4); }
    _Real volume() const { return GetReal(161); }
    _Real capacity() const { return GetReal(38); }

    const std::map<Attr, _Int>& ints() const { return mInts; }
    const std::map<Attr, _Real>& reals() const { return mReals; }

protected:
    static bool IsIntegral(const _Real& v) { return IsIntegralReal(v); }

    std::map<Attr, _Int> mInts;
    std::map<Attr, _Real> mReals;
};

// Adds value-tree encoding.
class QAXAttributeMgr : virtual public AttributeMgr<int, double>
{
public:
    // Stores each value of the integer table, then of the real table, into the map,
    // releasing a value already held for the id.
    virtual void EncodeAttributes(std::map<int32_t, PyRep*>& into) const;

    // The value tree of GetReal.
    PyRep* GetPyRep(Attr attr) const;

protected:
    static void _Store(std::map<int32_t, PyRep*>& into, Attr attr, PyRep* value);
};

// The static attributes of one item type.
class TypeAttributeMgr : public QAXAttributeMgr
{
public:
    explicit TypeAttributeMgr(const ItemType& type) : mType(type) {}

    const ItemType& type() const { return mType; }

    // Copies the type's set from the type attribute cache.
    bool Load(InventoryDB& db);

protected:
    const ItemType& mType;
};

// Adds values that recharge over time toward a cap (the tau/cap attributes).
template <typename _Int, typename _Real>
class AdvancedAttributeMgr : virtual public AttributeMgr<_Int, _Real>
{
public:
    typedef typename AttributeMgr<_Int, _Real>::Attr Attr;

    AdvancedAttributeMgr()
    {
        const uint64_t now = GetFileTimeNow();
        for (const auto& e : this->mInts)
            mLastChange[e.first] = now;
        for (const auto& e : this->mReals)
            mLastChange[e.first] = now;
    }

    _Real GetReal(Attr attr) const override
    {
        _Real v = AttributeMgr<_Int, _Real>::GetReal(attr);
        _CalcTauCap(attr, v);
        return v;
    }
    void SetInt(Attr attr, const _Int& v) override
    {
        AttributeMgr<_Int, _Real>::SetInt(attr, v);
        _Stamp(attr);
    }
    void SetReal(Attr attr, const _Real& v) override
    {
        AttributeMgr<_Int, _Real>::SetReal(attr, v);
        _Stamp(attr);
    }
    void Clear(Attr attr) override
    {
        AttributeMgr<_Int, _Real>::Clear(attr);
        _Stamp(attr);
    }

    uint64_t GetLastChange(Attr attr) const
    {
        auto it = mLastChange.find(attr);
        return it != mLastChange.end() ? it->second : GetFileTimeNow();
    }
    void SetLastChange(Attr attr, uint64_t time) { mLastChange[attr] = time; }

protected:
    void _Stamp(Attr attr)
    {
        if (IsTauCapAttribute(attr))
            SetLastChange(attr, GetFileTimeNow());
    }
    // Raises the stored level toward the cap by the time passed since its last change.
    void _CalcTauCap(Attr attr, _Real& v) const
    {
        uint32_t tauAttr, capAttr;
        if (!GetTauCapAttributes(attr, tauAttr, capAttr))
            return;
        // File times count 100 ns; the recharge time is in ms.
        const int64_t elapsed =
            (static_cast<int64_t>(GetFileTimeNow()) - static_cast<int64_t>(GetLastChange(attr))) / 10000;
        v = static_cast<_Real>(RechargedLevel(static_cast<double>(v), static_cast<double>(this->GetReal(capAttr)),
                                              static_cast<double>(this->GetReal(tauAttr)),
                                              static_cast<double>(elapsed)));
    }

    std::map<Attr, uint64_t> mLastChange;
};

class QAXAdvancedAttributeMgr : public QAXAttributeMgr, public AdvancedAttributeMgr<int, double>
{
public:
    double GetReal(Attr attr) const override { return AdvancedAttributeMgr<int, double>::GetReal(attr); }
    void SetInt(Attr attr, const int& v) override { AdvancedAttributeMgr<int, double>::SetInt(attr, v); }
    void SetReal(Attr attr, const double& v) override { AdvancedAttributeMgr<int, double>::SetReal(attr, v); }
    void Clear(Attr attr) override { AdvancedAttributeMgr<int, double>::Clear(attr); }

    // As the base, but each value read through GetReal (tau/cap applied).
    void EncodeAttributes(std::map<int32_t, PyRep*>& into) const override;
};

// The attributes of one item over its type's, with optional write-through and change
// notification to the owner's client.
class ItemAttributeMgr : public QAXAdvancedAttributeMgr
{
public:
    ItemAttributeMgr(ItemFactory& factory, const InventoryItem& item, bool save, bool notify);

    double GetReal(Attr attr) const override;
    void SetInt(Attr attr, const int& v) override { SetInt(attr, v, false); }
    void SetReal(Attr attr, const double& v) override { SetReal(attr, v, false); }
    void SetInt(Attr attr, const int& v, bool forceSave);
    void SetReal(Attr attr, const double& v, bool forceSave);
    void Clear(Attr attr) override;
    void ClearAll() override { ClearAll(false); }
    void ClearAll(bool notify);

    bool Load(bool notify = true);
    void Save();

    // The type's values, then the item's over them.
    void EncodeAttributes(std::map<int32_t, PyRep*>& into) const override;

protected:
    // Before a change: the old value, when a notification will be sent.
    PyRep* _OldValue(Attr attr) const;
    // After a change of a tau/cap attribute: the list (value, now, tau / 5, cap).
    PyRep* _TauCapState(Attr attr, PyRep* value) const;
    void _SendAttributeChange(Attr attr, PyRep* oldValue, PyRep* newValue);

    ItemFactory& mFactory;
    const InventoryItem& mItem;
    bool mSave;
    bool mNotify;
};

#endif
