// GM commands that make items, read and change attributes, fit modules and give skills.

#include <cmath>
#include <limits>
#include <string>

#include "CommandSupport.h"
#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/utils/EvilNumber.h"
#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/inventory/ItemTransaction.h"
#include "qax-server/manufacturing/Blueprint.h"

namespace {

// The category an item type must have before giveskill makes a skill of it.
const uint32_t kSkillCategory = 16;
// The attribute that holds a skill's present level; giveskill compares it with the level asked
// for.
const uint32_t kSkillLevel = 280;
// Matches a search answers itself; more go by mail.
const size_t kSearchInline = 10;

// Logged by setattr and dogma just before they write the attribute.
const char* const kAttributeWarning =
    "This command will modify attribute and send change to client, but change does not take effect in client for "
    "some reason.";

// The factory is shared through the services, so the caller is set on it each time before use;
// otherwise the item calls that follow could run under the client of an earlier command.
ItemFactory& Factory(PyServiceMgr* services, Client* caller)
{
    services->item_factory->SetUsingClient(caller);
    return *services->item_factory;
}

// New items take the character ID as their owner, so create and fit call this before they make
// one; ID 0 would leave the item without an owner.
void RequireCharacter(Client* caller)
{
    if (caller->GetCharacterID() == 0)
        Refuse("You have no character.");
}

// A new stack in the owner's place, announced as arriving; the one item of the
// type, or null when it could not be made.
RefPtr<InventoryItem> CreateItem(ItemFactory& factory, uint32_t typeID, uint32_t owner, uint32_t location,
                                 uint32_t flag, int32_t quantity)
{
    // The transaction is opened before the spawn so that the new item falls inside it, and it is
    // told of the item before Commit. The early returns leave without committing.
    ItemTransaction transaction(factory);
    if (!transaction.Begun())
        return RefPtr<InventoryItem>();
    ItemData data(typeID, owner, location, flag, quantity);
    RefPtr<InventoryItem> item = factory.SpawnItem(data);
    if (!item)
        return item;
    transaction.Spawned(item);
    // A failed commit yields null although the spawn worked, so callers treat an item that was not
    // stored as not made.
    if (!transaction.Commit())
        return RefPtr<InventoryItem>();
    return item;
}

// create and createitem: the stack goes into the ship's cargo in space, the hangar when docked.
PyResult Create(Client* caller, PyServiceMgr* services, const Seperator& args, bool alwaysLog)
{
    // The count includes the command name itself, so 1 means that no argument was given.
    if (args.argCount() <= 1)
        Refuse("Correct Usage: /create [typeID]");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 must be type ID.");
    RequireCharacter(caller);
    const uint32_t typeID = UIntArg(args, 1);
    // The count is optional, and a second argument that is no number is passed over: "/create 34
    // abc" makes one item, while "/create 34 5.9" makes a stack of 5.
    int64_t count = 1;
    if (args.argCount() > 2 && IsNumber(args, 2))
        count = IntArg(args, 2);
    // A stack holds at least one and at most what its quantity can count.
    if (count < 1 || count > INT32_MAX)
        Refuse("Count must be between 1 and %d.", INT32_MAX);
    const std::string typeText = LogClientText(args.arg(1));
    if (alwaysLog)
        sLog.Log("command message", "Create %s %u times", typeText.c_str(), static_cast<uint32_t>(count));
    else
        QLOG(COMMAND__MESSAGE, "Create %s %u times", typeText.c_str(), static_cast<uint32_t>(count));
    // Location and flag follow from the same test and must stay paired: the ship with the cargo
    // flag in space, the station with the hangar flag otherwise.
    const bool inSpace = caller->IsInSpace();
    const uint32_t location = inSpace ? caller->GetShipID() : caller->GetStationID();
    const uint32_t flag = inSpace ? kFlagCargo : kFlagHangar;
    // The cast to 32 bits keeps the value, as count was limited to INT32_MAX above.
    if (!CreateItem(Factory(services, caller), typeID, caller->GetCharacterID(), location, flag,
                    static_cast<int32_t>(count)))
        Refuse("Unable to create item of type %s.", args.arg(1).c_str());
    return new PyString("Creation successful.");
}

}  // namespace

GM_COMMAND(Command_create) { return Create(caller, services, args, false); }

// Differs from create only in its log call: this one writes through sLog.Log, the other through
// the QLOG message type.
GM_COMMAND(Command_createitem) { return Create(caller, services, args, true); }

GM_COMMAND(Command_search)
{
    if (args.argCount() < 2)
        Refuse("Correct Usage: /search [text]");
    const std::string& pattern = args.arg(1);
    if (pattern.empty())
        Refuse("Usage: /search [text]");
    std::map<uint32_t, std::string> matches;
    // A false result means that the query failed. A search that finds nothing still succeeds and
    // answers with a count of 0.
    if (!db->ItemSearch(pattern.c_str(), matches))
        Refuse("Failed to query DB.");
    std::string text = std::to_string(matches.size()) + " matches found.<br>";
    for (const auto& match : matches) {
        // The map is ordered by its key, so the lines come out by ascending ID.
        const std::string line = std::to_string(match.first) + ": " + match.second + "<br>";
        // The mail holds what fits; the count says how many there were.
        if (text.size() + line.size() + 3 > LSCService::kMaxMailBodyLength) {
            // Each accepted line left three bytes free, so the dots still fit. With a limit of 100
            // and 80 bytes of text, a line of 17 is added, while one of 18 ends the list here.
            text += "...";
            break;
        }
        text += line;
    }
    // Ten matches are still answered directly; the eleventh moves the whole list to mail.
    if (matches.size() <= kSearchInline)
        return new PyString(text);
    // A long pattern makes a subject the mail would refuse: it is cut to fit.
    const std::string subject = Utf8Prefix("Search results for " + pattern, LSCService::kMaxMailSubjectLength);
    // Item names go in through "%s", so a percent sign in one of them is not taken for a format.
    if (!caller->SendMailToSelf(subject.c_str(), "%s", text.c_str()))
        Refuse("%zu matches found, but the results could not be sent via qaxmail.", matches.size());
    return new PyString("Results sent via qaxmail.");
}

GM_COMMAND(Command_getattr)
{
    if (args.argCount() <= 2)
        Refuse("Correct Usage: /getattr [itemID] [attributeID]");
    if (!IsNumber(args, 1))
        Refuse("1st argument must be itemID (got %s).", args.arg(1).c_str());
    if (!IsNumber(args, 2))
        Refuse("2nd argument must be attributeID (got %s).", args.arg(2).c_str());
    const uint32_t itemID = UIntArg(args, 1);
    RefPtr<InventoryItem> item = Factory(services, caller).GetItem(itemID);
    if (!item)
        Refuse("Failed to load item %u.", itemID);
    // The value is handed back in its Python form as the result of the command, without text
    // around it.
    return item->GetAttribute(UIntArg(args, 2)).ToPyRep();
}

GM_COMMAND(Command_setattr)
{
    if (args.argCount() <= 3)
        Refuse("Correct Usage: /setattr [itemID] [attributeID] [value]");
    if (!IsNumber(args, 1))
        Refuse("1st argument must be itemID (got %s).", args.arg(1).c_str());
    if (!IsNumber(args, 2))
        Refuse("2nd argument must be attributeID (got %s).", args.arg(2).c_str());
    // A number past what the attribute's real holds is no value.
    const double real = RealArg(args, 3);
    // Digits alone do not settle it: a number of 40 digits passes IsNumber but lies beyond the
    // float range of about 3.4e38. The comparison is negated so that a NaN would be refused too.
    if (!IsNumber(args, 3) || !(std::fabs(real) <= std::numeric_limits<float>::max()))
        Refuse("3rd argument must be value (got %s).", args.arg(3).c_str());
    // Going through float gives the value the precision it will be kept in: 0.1 becomes about
    // 0.100000001. The range check has to come first, because converting a double outside the
    // float range is undefined.
    const double value = static_cast<double>(static_cast<float>(real));
    const uint32_t itemID = UIntArg(args, 1);
    RefPtr<InventoryItem> item = Factory(services, caller).GetItem(itemID);
    if (!item)
        Refuse("Failed to load item %u.", itemID);
    sLog.Warning("GMCommands: Command_setattr()", "%s", kAttributeWarning);
    if (!item->SetAttribute(UIntArg(args, 2), value, true))
        Refuse("Failed to set attribute %u of item %u.", UIntArg(args, 2), itemID);
    return new PyString("Operation successful.");
}

GM_COMMAND(Command_dogma)
{
    const char* const usage = "Correct Usage: /dogma [itemID] [attributeName] = [value]";
    // The equals sign stands alone and counts as an argument: "/dogma 140 mass = 5" has five, with
    // the name at 2 and the value at 4.
    if (args.argCount() != 5)
        Refuse("%s", usage);
    if (!IsNumber(args, 1))
        Refuse("Invalid itemID. \n %s", usage);
    // This command takes the attribute by name, so a number here is refused; setattr is the one
    // that takes the attribute's ID.
    if (IsNumber(args, 2))
        Refuse("Invalid attributeName. \n %s", usage);
    const double value = RealArg(args, 4);
    // A digit string beyond the range of a double is read as infinity, which isfinite turns away.
    if (!IsNumber(args, 4) || !std::isfinite(value))
        Refuse("Invalid attribute value. \n %s", usage);
    const uint32_t itemID = UIntArg(args, 1);
    RefPtr<InventoryItem> item = Factory(services, caller).GetItem(itemID);
    if (!item)
        Refuse("Failed to load item %u.", itemID);
    // A name no attribute bears sets nothing.
    const uint32_t attributeID = db->GetAttributeID(args.arg(2).c_str());
    if (attributeID == 0)
        Refuse("Invalid attributeName. \n %s", usage);
    sLog.Warning("GMCommands: Command_dogma()", "%s", kAttributeWarning);
    if (!item->SetAttribute(attributeID, value, true))
        Refuse("Failed to set attribute %u of item %u.", attributeID, itemID);
    return PyResult();
}

GM_COMMAND(Command_setbpattr)
{
    if (args.argCount() <= 5)
        Refuse("Correct Usage: /setbpattr [blueprintID] [0 (not copy) or 1 (copy)] [material level] [productivity "
               "level] [remaining runs]");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 must be blueprint ID. (got %s)", args.arg(1).c_str());
    // Compared as text, so "01" or "1.0" is refused although both are numbers.
    if (args.arg(2) != "0" && args.arg(2) != "1")
        Refuse("Argument 2 must be 0 (not copy) or 1 (copy). (got %s)", args.arg(2).c_str());
    // Levels count up from 0; the runs are a signed count.
    if (!IsNumber(args, 3) || IntArg(args, 3) < 0 || IntArg(args, 3) > INT32_MAX)
        Refuse("Argument 3 must be material level. (got %s)", args.arg(3).c_str());
    // The range is tested on the 64-bit value, before the setters get a narrowed one: 4294967297
    // would otherwise arrive as level 1.
    if (!IsNumber(args, 4) || IntArg(args, 4) < 0 || IntArg(args, 4) > INT32_MAX)
        Refuse("Argument 4 must be productivity level. (got %s)", args.arg(4).c_str());
    if (!IsNumber(args, 5) || IntArg(args, 5) < INT32_MIN || IntArg(args, 5) > INT32_MAX)
        Refuse("Argument 5 must be remaining licensed production runs. (got %s)", args.arg(5).c_str());
    const uint32_t blueprintID = UIntArg(args, 1);
    RefPtr<Blueprint> blueprint = Factory(services, caller).GetBlueprint<Blueprint>(blueprintID);
    if (!blueprint)
        Refuse("Failed to load blueprint %u.", blueprintID);
    // A copy by value, taken before the first setter runs, so that it still holds the old values
    // if a later step fails.
    const BlueprintData old = blueprint->data();
    bool saved = false;
    {
        // All four values or none.
        DBTransaction transaction;
        // The chain stops at the first step that fails, so Commit is reached only after all four
        // setters succeeded. The inner block ends the transaction before the old values are put
        // back.
        saved = transaction.Begun() && blueprint->SetCopy(args.arg(2) == "1") &&
                blueprint->SetMaterialLevel(UIntArg(args, 3)) && blueprint->SetProductivityLevel(UIntArg(args, 4)) &&
                blueprint->SetLicensedProductionRunsRemaining(static_cast<int32_t>(IntArg(args, 5))) &&
                transaction.Commit();
    }
    if (!saved) {
        // Memory follows the row, which kept the old values.
        blueprint->SetCopy(old.copy);
        blueprint->SetMaterialLevel(old.materialLevel);
        blueprint->SetProductivityLevel(old.productivityLevel);
        blueprint->SetLicensedProductionRunsRemaining(old.licensedProductionRunsRemaining);
        Refuse("Failed to modify blueprint %u.", blueprintID);
    }
    return new PyString("Properties modified.");
}

GM_COMMAND(Command_fit)
{
    if (args.argCount() < 2)
        Refuse("Correct Usage: /fit [typeID] ");
    uint32_t typeID = 0;
    // The type ID is the last argument in both forms: "/fit 500" reads argument 1, "/fit me 500"
    // reads argument 2. With more arguments typeID stays 0 and is refused below.
    if (args.argCount() == 2 || args.argCount() == 3) {
        const size_t k = args.argCount() - 1;
        if (!IsNumber(args, k))
            Refuse("Argument 1 must be type ID.");
        typeID = UIntArg(args, k);
    }
    QLOG(COMMAND__MESSAGE, "Create %s %u times", std::to_string(typeID).c_str(), 1u);
    if (typeID == 0)
        Refuse("Unable to create item of type %u.", 0u);
    RequireCharacter(caller);
    uint32_t slotKind = 0;
    // The kind of slot is needed for the search below, so a type for which none is found is
    // refused before anything is made.
    if (!InventoryDB::GetModuleSlotKind(typeID, slotKind))
        Refuse("Unable to create item of type %u.", typeID);
    ItemFactory& factory = Factory(services, caller);
    RefPtr<InventoryItem> ship = factory.GetItem(caller->GetShipID());
    const Inventory* shipInventory = Inventory::Cast(ship);
    if (shipInventory == nullptr)
        Refuse("Unable to create item of type %u.", typeID);
    uint32_t flag = 0;
    // The slot is looked for before the module exists, so a full ship ends the command with
    // nothing to clean up.
    if (!InventoryDB::FindFreeSlot(slotKind, *ship, *shipInventory, flag))
        Refuse("There are no available slots");
    // The module is first made at location 0 with no flag, owned by the caller, and only the move
    // below puts it into the slot.
    RefPtr<InventoryItem> module = CreateItem(factory, typeID, caller->GetCharacterID(), 0, kFlagNone, 1);
    if (!module)
        Refuse("Unable to create item of type %u.", typeID);
    // It starts offline, and comes by the client's own move: the module table takes it at once.
    module->PutOffline();
    caller->MoveItem(module->itemID(), ship->itemID(), flag);
    // Whether the move worked is read from the module's location. If it is not in the ship it is
    // deleted, so no module stays behind at location 0.
    if (module->locationID() != ship->itemID()) {
        module->Delete();
        Refuse("Unable to create item of type %u.", typeID);
    }
    return new PyString("Creation successful.");
}

// Raises a skill the character already has, or makes a new skill item and gives it to the
// character.
GM_COMMAND(Command_giveskill)
{
    if (args.argCount() != 4)
        Refuse("Correct Usage: /giveskill [Character Name or ID] [skillID] [desired level]");
    Client* target = nullptr;
    // A number is always taken as a character ID, then "me" as the caller, and anything else as a
    // name. Each lookup goes through the entity list, so the target has to be online.
    if (IsNumber(args, 1))
        target = services->entity_list->FindCharacter(UIntArg(args, 1));
    else if (args.arg(1) == "me")
        target = caller;
    else
        target = services->entity_list->FindCharacterByName(args.arg(1).c_str());
    // Covers both a target that was not found and a client that has no character.
    RefPtr<Character> character = target != nullptr ? target->GetChar() : RefPtr<Character>();
    if (!character)
        Refuse("Cannot find Character by the name of %s", args.arg(1).c_str());
    if (!IsNumber(args, 2))
        Refuse("Argument 2 must be type ID.");
    if (!IsNumber(args, 3))
        Refuse("Argument 3 must be level");
    const uint32_t skillType = UIntArg(args, 2);
    uint8_t level = static_cast<uint8_t>(IntArg(args, 3));
    // Five is the highest level given; a request for 7 becomes 5.
    if (level > 5)
        level = 5;
    ItemFactory& factory = Factory(services, caller);
    if (character->HasSkill(skillType)) {
        RefPtr<Skill> skill = character->GetSkill(skillType);
        // A known skill is only ever raised: with level 4 present, asking for 3 or 4 gives the
        // failure text and changes nothing.
        if (skill && skill->GetAttribute(kSkillLevel).get_int() < level && character->GiveSkill(skill, level))
            return new PyString("Gifting skills complete");
        return new PyString("Skill Gifting Failure");
    }
    // Only a skill type becomes a skill.
    const ItemType* type = factory.GetType(skillType);
    if (type == nullptr || type->categoryID() != kSkillCategory)
        Refuse("Unable to create item of type %s.", args.arg(2).c_str());
    // The skill belongs to the character but starts at location 0; GiveSkill then takes it over,
    // which is why a failure there has to delete it.
    ItemData data(skillType, character->itemID(), 0, kFlagSkill, 1);
    RefPtr<Skill> skill = factory.SpawnSkill<Skill>(data);
    if (!skill)
        Refuse("Unable to create item of type %s.", args.arg(2).c_str());
    if (!character->GiveSkill(skill, level)) {
        // No skill item is left behind outside the character.
        skill->Delete();
        Refuse("Unable to create item of type %s.", args.arg(2).c_str());
    }
    return new PyString("Gifting skills complete");
}

// Takes the same arguments as giveskill and does the same work, but drops its reply text. Refusals
// still reach the caller, because they are thrown.
GM_COMMAND(Command_giveskills)
{
    Command_giveskill(caller, db, services, args);
    return PyResult();
}
