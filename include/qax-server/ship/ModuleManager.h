#ifndef QAX_QAXSERVER_SHIP_MODULEMANAGER_H
#define QAX_QAXSERVER_SHIP_MODULEMANAGER_H

#include <cstdint>
#include <map>
#include <string>

#include "common/utils/RefPtr.h"

class Client;
class InventoryItem;
class Ship;
class ShipModule;

// What is fitted to the ship a client flies: one ShipModule per occupied module slot
// (flags 11 to 35) and one per fitted rig (flags 92 to 99), rebuilt from the ship's
// inventory whenever items enter or leave the fitting flags (an item that does marks the
// table, and the next request rebuilds it first). A rig found in its slot is integrated.
// A module whose slot no longer holds it, or holds more than a module and its charge,
// is taken offline first. Routes activation requests by
// module item id, runs the modules' per-pass step, swaps charges, and offers the bulk
// operations of the GM commands. Keeps nothing in the database of its own: fitting is the
// item's flag, online the item's attribute 2. Every failure is a log line. The player owns
// one. Main thread only.
class ModuleManager
{
public:
    static const uint32_t kModuleSlots = 25;
    static const uint32_t kRigSlots = 8;
    static const uint32_t kFirstModuleFlag = 11;
    static const uint32_t kFirstRigFlag = 92;

    explicit ModuleManager(Client* pilot);
    ~ModuleManager();
    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    // Rebuilds both tables from the pilot's current ship; unchanged slots keep their module.
    // Another ship's modules are dropped as they are: their state stays with their items.
    void UpdateModules();
    // An item entered or left a slot of the ship: rebuilt before the next request.
    void MarkChanged() { mChanged = true; }
    // The ship the table was built for, or empty.
    const RefPtr<Ship>& GetTableShip() const { return mShip; }
    // The module or rig of that item id as the table holds it now, without a rebuild.
    ShipModule* FindFitted(uint32_t itemID) const;
    // The module's answer (1 accepted, 0 refused), 0 when no fitted module has that id.
    int Activate(uint32_t itemID, const std::string& effectName, uint32_t target, int32_t repeat);
    void Deactivate(uint32_t itemID, const std::string& effectName);
    int Upgrade(uint32_t rigID);
    void Downgrade(uint32_t rigID);
    // Every occupied module slot's step; rigs have none.
    void Process();
    // The charge in the slot of flag (11 to 35) goes to cargo, the new one into the slot, all
    // or nothing; false (nothing moved) without a module there.
    bool SwapCharge(uint32_t flag, const RefPtr<InventoryItem>& charge);
    // GM operations: every offline module online; every module's damage repaired; one
    // module (false when no module of that item id is fitted), or all, unfitted into the
    // pilot's station hangar.
    void OnlineAll();
    void RepairAll();
    bool UnloadModule(uint32_t itemID);
    void UnloadAll();

    // The module in a slot (flag 11 to 35) or the rig in a rig slot (92 to 99); null when
    // empty.
    ShipModule* GetModuleByFlag(uint32_t flag);
    // The fitted module of that item id, or null.
    ShipModule* GetModule(uint32_t itemID);

private:
    RefPtr<Ship> _Ship() const;
    // Rebuilds a table that items left or entered.
    void _Refresh();
    // Empties a slot; a module still online there goes offline first when giveBack is set.
    void _ClearSlot(uint32_t index, bool giveBack);
    void _ClearRig(uint32_t index, bool giveBack);
    // Drops every object as it is.
    void _DropAll();

    Client* const mPilot;
    RefPtr<Ship> mShip;
    bool mChanged;
    std::map<uint32_t, uint8_t> mModuleSlotByID;
    std::map<uint32_t, uint8_t> mRigSlotByID;
    ShipModule* mModules[kModuleSlots];
    ShipModule* mRigs[kRigSlots];
};

#endif
