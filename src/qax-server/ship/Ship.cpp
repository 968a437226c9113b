/*
 * Builds, spawns and deletes ships, and decides what may be put into them. Other code reaches it
 * through the hooks that RegisterShipClasses fills in, for ship types, stored ships, new ships and
 * placement. A placement runs from ValidateItemForFlag, which tests the pilot's skills and the
 * hull limits, to ValidateAddItem on the pilot's current ship and, for a fitting slot, on to
 * _ValidateSlot. The inner checks return an error object to refuse and a null pointer to agree;
 * ValidateItemForFlag throws the refusal as a PyException.
 */
#include "qax-server/ship/Ship.h"

#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "common/log/LogNew.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/ship/Fitting.h"

/************************************************************************/
/* ShipType                                                             */
/************************************************************************/
ShipType::ShipType(uint32_t typeID, const ItemGroup& group, const TypeData& data, const ItemType* weaponType,
                   const ItemType* miningType, const ItemType* skillType, const ShipTypeData& stData)
    : ItemType(typeID, group, data), mWeaponType(weaponType), mMiningType(miningType), mSkillType(skillType)
{
    // A null pointer is accepted, as _Load passes one for an id of 0. A type that is given has to
    // be the one named in the ship's data, so weapon, mining and skill types passed in the wrong
    // order trip an assertion.
    if (mWeaponType != nullptr)
        QAX_ASSERT(mWeaponType->id() == stData.weaponTypeID);
    if (mMiningType != nullptr)
        QAX_ASSERT(mMiningType->id() == stData.miningTypeID);
    if (mSkillType != nullptr)
        QAX_ASSERT(mSkillType->id() == stData.skillTypeID);
}

ShipType* ShipType::Load(ItemFactory& factory, uint32_t typeID) { return ItemType::Load<ShipType>(factory, typeID); }

ShipType* ShipType::_Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data)
{
    if (group.categoryID() != 6) {
        QLOG(ITEM__ERROR, "Tried to load %u (%s) as a Ship.", typeID, group.category().name().c_str());
        return nullptr;
    }
    ShipTypeData stData;
    if (!factory.db().GetShipType(typeID, stData))
        return nullptr;
    const ItemType* types[3] = {nullptr, nullptr, nullptr};
    // The order here has to stay that of the constructor's parameters, because the results are
    // handed over by index.
    const uint32_t ids[3] = {stData.weaponTypeID, stData.miningTypeID, stData.skillTypeID};
    for (int i = 0; i < 3; ++i) {
        // An id of 0 names no type and leaves its pointer null. A nonzero id that the factory
        // can't find fails the whole load. With ids 0, 0 and 12, only the third is looked up and
        // the first two stay null.
        if (ids[i] == 0)
            continue;
        types[i] = factory.GetType(ids[i]);
        if (types[i] == nullptr)
            return nullptr;
    }
    return new ShipType(typeID, group, data, types[0], types[1], types[2], stData);
}

/************************************************************************/
/* Ship                                                                 */
/************************************************************************/
Ship::Ship(ItemFactory& factory, uint32_t itemID, const ShipType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

RefPtr<Ship> Ship::Load(ItemFactory& factory, uint32_t itemID) { return InventoryItem::Load<Ship>(factory, itemID); }

RefPtr<Ship> Ship::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != 6) {
        QLOG(ITEM__ERROR, "Trying to load %s as Ship.", type.category().name().c_str());
        return RefPtr<Ship>();
    }
    // The category alone doesn't prove the class of the type object. The constructor needs a real
    // ShipType, so the cast is tested as well, and an empty pointer tells the caller that nothing
    // was loaded.
    const ShipType* shipType = dynamic_cast<const ShipType*>(&type);
    if (shipType == nullptr) {
        QLOG(ITEM__ERROR, "Type %u of ship %u is no ship type.", type.id(), itemID);
        return RefPtr<Ship>();
    }
    return RefPtr<Ship>(new Ship(factory, itemID, *shipType, data));
}

bool Ship::_Load()
{
    // Contents come first, and a failure here ends the load before the base class does its part.
    if (!LoadContents(mFactory))
        return false;
    return InventoryItem::_Load();
}

uint32_t Ship::_Spawn(ItemFactory& factory, ItemData& data)
{
    // Asked before the item is created, so a type that is no ship type leaves no new item behind.
    // An id of 0 is the failure value that Spawn tests for.
    if (factory.GetShipType(data.typeID) == nullptr)
        return 0;
    return InventoryItem::_Spawn(factory, data);
}

// Creates the item, loads it back by its new id and then gives the loaded object its starting
// attributes, which are saved together at the end. An empty pointer means that the item could not
// be created or could not be loaded.
RefPtr<Ship> Ship::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Ship>();
    RefPtr<Ship> ship = Load(factory, itemID);
    if (!ship)
        return ship;
    const ItemType& type = ship->type();
    ship->SetAttribute(2, 1, true);
    // This one starts as a copy of attribute 263, and 18 below as a copy of 482, so a new ship
    // begins with both pairs equal. Mass, radius, volume and capacity are copied from the type.
    ship->SetAttribute(264, ship->GetAttribute(263), true);
    ship->SetAttribute(266, 0.0, true);
    ship->SetAttribute(4, type.attributes.mass(), true);
    ship->SetAttribute(162, type.attributes.radius(), true);
    ship->SetAttribute(161, type.attributes.volume(), true);
    ship->SetAttribute(38, type.attributes.capacity(), true);
    ship->SetAttribute(559, 1, true);
    ship->SetAttribute(18, ship->GetAttribute(482), true);
    // From here on only gaps are filled: a ship that already has the attribute keeps its value.
    if (!ship->HasAttribute(797))
        ship->SetAttribute(797, 249999.0, true);
    for (uint32_t attributeID : {1527u, 1528u, 600u})
        if (!ship->HasAttribute(attributeID))
            ship->SetAttribute(attributeID, 1.0, true);
    ship->SaveAttributes();
    return ship;
}

RefPtr<Ship> Ship::SpawnCapsule(Client& pilot, uint32_t flag, const GPoint& position)
{
    // The capsule is owned by the pilot's character and appears at the pilot's present location. A
    // pilot called Ann gets "Ann's Capsule".
    ItemData data(kCapsuleTypeID, pilot.GetCharacterID(), pilot.GetLocationID(), flag,
                  std::string(pilot.GetName()) + "'s Capsule", position, "", false);
    return pilot.services().item_factory->SpawnShip<Ship>(data);
}

// Refuses while anything lies under the pilot flag. Otherwise the contents are deleted before the
// ship itself, and the result is that of the base class; contents already deleted are not brought
// back if that step fails.
bool Ship::Delete()
{
    // The factory may hold the last other reference.
    RefPtr<Ship> self(this);
    if (!IsEmptyByFlag(kFlagPilot)) {
        QLOG(ITEM__ERROR, "%s (%u): Not deleted: its pilot is aboard.", itemName().c_str(), itemID());
        return false;
    }
    // What it holds goes with it: nothing is given back to a ship that is going.
    mDeleting = true;
    DeleteContents(mFactory);
    const bool deleted = InventoryItem::Delete();
    // This writes to a member after the base class has deleted the item, which is only possible
    // because self still keeps the object alive.
    mDeleting = false;
    return deleted;
}

PyRep* Ship::GetItem() const { return GetItemRow(); }

void Ship::AddItem(RefPtr<InventoryItem> item)
{
    Inventory::AddItem(item);
    // Whatever lands in flags 11 to 35 becomes a singleton, except items of category 8, which may
    // stay a stack. An item of category 7 put under flag 27 is changed; one of category 8 under
    // the same flag is not.
    if (item->flag() >= 11 && item->flag() <= 35 && item->categoryID() != 8)
        item->ChangeSingleton(true, true);
}

double Ship::GetCapacity(uint32_t flag) const
{
    // Tested before the flag, so a capsule has no room anywhere, whatever its attributes say.
    if (typeID() == kCapsuleTypeID)
        return 0.0;
    uint32_t attributeID;
    switch (flag) {
        // No flag at all is measured as cargo. A flag not listed here has a capacity of 0.
        case kFlagNone:
        case kFlagCargo: attributeID = kAttrCapacity; break;
        case kFlagHangar: attributeID = kAttrCorporateHangarCapacity; break;
        case kFlagDroneBay: attributeID = kAttrDroneCapacity; break;
        case kFlagShipMaintenanceBay: attributeID = kAttrShipMaintenanceBayCapacity; break;
        default: return 0.0;
    }
    return GetAttribute(attributeID).get_float();
}

// Returns null when the item may go in, otherwise the error to show. A fitting slot is decided by
// _ValidateSlot alone; the bays first pass their own test here and then, like every remaining
// flag, go on to the general check of InventoryEx.
PyRep* Ship::ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const
{
    if (typeID() == kCapsuleTypeID)
        return MakeCustomError("A capsule has no room for %s.", item->itemName().c_str());
    if (IsFittingSlotFlag(flag))
        return _ValidateSlot(flag, *item);
    switch (flag) {
    case kFlagDroneBay:
        if (item->categoryID() != kCategoryDrone)
            return MakeUserError("ItemCannotBeInDroneBay", {});
        break;
    case kFlagShipMaintenanceBay:
        // Written as a negated comparison so that a ship without the attribute, which reads as 0,
        // is refused, and so is a value that is not a number.
        if (!(AttributeOrZero(kAttrHasShipMaintenanceBay).get_float() > 0.0))
            return MakeCustomError("%s has no ship maintenance bay.", itemName().c_str());
        if (item->categoryID() != kCategoryShip)
            return MakeCustomError("Only ships may be placed into ship maintenance bay.");
        break;
    case kFlagHangar:
        if (!(AttributeOrZero(kAttrHasCorporateHangars).get_float() > 0.0))
            return MakeCustomError("%s has no corporate hangars.", itemName().c_str());
        break;
    default:
        break;
    }
    return InventoryEx::ValidateAddItem(flag, item);
}

// Returns null for a charge that fits, otherwise the text of the refusal. Sizes are compared even
// when missing: two items without a size both read 0 and match. A module without a charge group
// reads 0, so it refuses a charge of any other group.
const char* Ship::ChargeMismatch(const InventoryItem& module, const InventoryItem& charge)
{
    if (charge.categoryID() != kCategoryCharge)
        return "Only charges can be loaded into a module.";
    if (module.AttributeOrZero(kAttrChargeSize) != charge.AttributeOrZero(kAttrChargeSize))
        return "The charge is not the correct size for this module.";
    if (module.AttributeOrZero(kAttrChargeGroup).get_float() != static_cast<double>(charge.groupID()))
        return "Incorrect charge type for this module.";
    return nullptr;
}

PyRep* Ship::_ValidateSlot(uint32_t flag, const InventoryItem& item) const
{
    // What the slot holds besides the item itself.
    RefPtr<InventoryItem> module, charge, other;
    std::vector<RefPtr<InventoryItem>> held;
    FindByFlag(flag, held);
    for (const RefPtr<InventoryItem>& h : held) {
        // The item may already lie in this slot, for instance when it is checked again in place.
        // Counting it would make it block itself.
        if (h->itemID() == item.itemID())
            continue;
        RefPtr<InventoryItem>& kind = h->categoryID() == kCategoryModule ? module
                                      : h->categoryID() == kCategoryCharge ? charge
                                                                           : other;
        kind = h;
    }
    // The module is named first in a refusal, then the charge, then whatever else is there. A
    // charge left alone in the slot therefore still keeps a new module out.
    const RefPtr<InventoryItem>& occupant = module ? module : charge ? charge : other;
    const bool isRig = item.categoryID() == kCategoryModule && IsRigGroup(item.groupID());
    // A slot takes one module, rig or subsystem, not a stack of them.
    const bool single = item.quantity() == 1;
    if (IsRigSlotFlag(flag)) {
        if (!isRig)
            return MakeCustomError("Only rigs fit into a rig slot.");
        if (!single)
            return MakeCustomError("Only one %s fits into a slot.", item.itemName().c_str());
        if (occupant)
            return MakeCustomError("This slot already holds %s.", occupant->itemName().c_str());
        if (AttributeOrZero(kAttrRigSize) != item.AttributeOrZero(kAttrRigSize))
            return MakeCustomError("Your ship cannot fit this size module");
        // Filling the calibration exactly is allowed. With a load of 300 and a limit of 400, a rig
        // costing 100 fits, as 400 is not more than 400, while one costing 150 gives 450 and is
        // refused.
        if ((AttributeOrZero(kAttrCalibrationLoad) + item.AttributeOrZero(kAttrCalibrationCost)).get_float() >
            AttributeOrZero(kAttrCalibration).get_float())
            return MakeCustomError("Your ship cannot handle the extra calibration");
        return nullptr;
    }
    if (IsSubsystemSlotFlag(flag)) {
        if (item.categoryID() != kCategorySubsystem)
            return MakeCustomError("Only subsystems fit into a subsystem slot.");
        if (!single)
            return MakeCustomError("Only one %s fits into a slot.", item.itemName().c_str());
        if (occupant)
            return MakeCustomError("This slot already holds %s.", occupant->itemName().c_str());
        return nullptr;
    }
    // Charges are handled before the module rules because they need the slot to be occupied: a
    // module has to be there already, and no other charge. The quantity is not tested, so a whole
    // stack may be loaded.
    if (item.categoryID() == kCategoryCharge) {
        if (!module)
            return MakeCustomError("There is no module in this slot for the charge.");
        if (charge)
            return MakeCustomError("%s is already loaded with %s.", module->itemName().c_str(),
                                   charge->itemName().c_str());
        if (const char* mismatch = ChargeMismatch(*module, item))
            return MakeCustomError("%s", mismatch);
        return nullptr;
    }
    // Rigs are of the module category too, so they have to be turned away here by their group.
    if (item.categoryID() != kCategoryModule || isRig)
        return MakeCustomError("%s does not fit into a module slot.", item.itemName().c_str());
    if (!single)
        return MakeCustomError("Only one %s fits into a slot.", item.itemName().c_str());
    if (occupant)
        return MakeCustomError("This slot already holds %s.", occupant->itemName().c_str());
    return nullptr;
}

/************************************************************************/
/* Placement and pilots                                                 */
/************************************************************************/
namespace {

[[noreturn]] void Refuse(UserError* error) { throw PyException(error); }

void RequireSkills(const InventoryItem& item, const RefPtr<Character>& pilot)
{
    // A missing character counts as one without the skills, so an item is never fitted without a
    // skill check.
    if (!pilot || !Skill::ItemRequirementsMet(item, *pilot))
        Refuse(MakeCustomError("You do not have the required skills to fit this \n%s", item.itemName().c_str()));
}

}  // namespace

// Returning normally means that the item may be placed; each refusal leaves by exception. The ship
// tested is the one the client flies now. Skills are asked for in every fitting slot, for charges
// as well, while the hull limits concern only modules in module slots.
void Ship::ValidateItemForFlag(uint32_t flag, const RefPtr<InventoryItem>& item, Client* client)
{
    RefPtr<Ship> ship = client->GetShip();
    if (!ship)
        Refuse(MakeCustomError("You have no ship to put %s into.", item->itemName().c_str()));
    if (IsFittingSlotFlag(flag)) {
        RequireSkills(*item, client->GetChar());
        if (IsModuleSlotFlag(flag) && item->categoryID() == kCategoryModule && !CanFitModule(client, *item))
            Refuse(MakeCustomError("Your ship cannot equip this module"));
    }
    if (PyRep* refusal = ship->ValidateAddItem(flag, item))
        throw PyException(refusal);
}

bool Ship::CanFitModule(Client* client, const InventoryItem& item)
{
    RefPtr<Ship> ship = client->GetShip();
    if (!ship)
        return false;
    for (uint32_t attributeID = 1298; attributeID <= 1305; ++attributeID) {
        const int64_t allowed = static_cast<int64_t>(item.AttributeOrZero(attributeID).get_float());
        // Attributes 1298 to 1301 are compared with the ship's group and 1302 to 1305 with its
        // type. A value of 0, which a missing attribute also reads as, sets no limit.
        const uint32_t own = attributeID <= 1301 ? ship->groupID() : ship->typeID();
        if (allowed != 0 && allowed != static_cast<int64_t>(own))
            return false;
    }
    return true;
}

bool Ship::CanBePilotedBy(const InventoryItem& ship, const Character& character)
{
    return Skill::ItemRequirementsMet(ship, character);
}

// Returns null if the contents or the ship's own entry can't be had. A fitted item that fails is
// only logged and left out, so one bad module doesn't cost the client the whole answer.
PyRep* Ship::ShipGetInfo()
{
    if (!LoadContents(mFactory)) {
        QLOG_FN(ITEM__ERROR, "%s (%u): Failed to load contents for ShipGetInfo", itemName().c_str(), itemID());
        return nullptr;
    }
    Rsp_CommonGetInfo result;
    if (!AddInfoEntry(result))
        return nullptr;
    std::vector<RefPtr<InventoryItem>> fitted;
    FindByFlagRange(11, 35, fitted);
    FindByFlagRange(92, 99, fitted);
    for (const RefPtr<InventoryItem>& item : fitted)
        if (!item->AddInfoEntry(result))
            QLOG_FN(ITEM__ERROR, "%s (%u): Failed to load item %u for ShipGetInfo", itemName().c_str(), itemID(),
                    item->itemID());
    return result.Encode();
}

void Ship::SaveShip()
{
    sLog.Debug("Ship::SaveShip()", "Saving all 'entity' info and attribute info to DB for ship %s (%u)...",
               itemName().c_str(), itemID());
    SaveItem();
    SaveAttributes();
}

/************************************************************************/
/* Class hooks                                                          */
/************************************************************************/
void RegisterShipClasses(ItemClassHooks& classes)
{
    // The lambdas widen the results to the base types that the hooks are declared with, so the
    // code calling them needs to know nothing of Ship or ShipType.
    classes.shipType = [](ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                          const TypeData& data) -> ItemType* { return ShipType::_Load(factory, typeID, group, data); };
    classes.ship = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                      const ItemData& data) -> RefPtr<InventoryItem> { return Ship::_Load(factory, itemID, type, data); };
    classes.spawnShip = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return Ship::Spawn(factory, data);
    };
    classes.checkPlacement = &Ship::ValidateItemForFlag;
    RegisterFittingHooks(classes);
}
