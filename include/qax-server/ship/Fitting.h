#ifndef QAX_QAXSERVER_SHIP_FITTING_H
#define QAX_QAXSERVER_SHIP_FITTING_H

#include <cstdint>

class InventoryItem;
class ItemClassHooks;

// The one way out of a fitting slot of a ship, whatever takes the item out (a move, a
// merge, a trash, a sale, a GM command, a ship left behind): call it before the item
// leaves. A module goes offline on the ship it is fitted to and gives back the cpu, power
// and bonuses it took; a rig gives back its calibration and bonuses and goes offline; the
// charge of a module that leaves goes to the ship's cargo hold where it fits there (else
// it stays in the slot); the slot table of the ship's pilot follows. A ship being deleted
// gets nothing back. Calling it again, or for an item in no slot, does nothing more. Item
// work runs for the factory's using client. Inside an open transaction a rollback puts
// the attributes back in memory with the rows.
void LeaveFittingSlot(InventoryItem& item);

// Registers the way in and out of the slots with InventoryItem::Move: LeaveFittingSlot
// for an item leaving a slot; an item entering one comes in offline (a charge as it is),
// and the slot table of the ship's pilot follows.
void RegisterFittingHooks(ItemClassHooks& classes);

#endif
