/*
 * Fills a dispatcher with the GM commands, tying each typed name to its description and handler.
 * The rows sit in one local table, and a single loop hands them to AddCommand with the same role,
 * so the table is the only place here where a command gets its name. After that the dispatcher
 * finds a handler through its own records and the table is no longer needed.
 */
#include "CommandSupport.h"

namespace {

// The role bit every GM command needs.
const uint32_t kGMRole = 0x20;

}  // namespace

// Must run before a dispatcher can execute these commands; until then their names are refused as
// unknown. Running it again on the same dispatcher just stores the same records once more.
void RegisterAllCommands(CommandDispatcher& dispatcher)
{
    // A new command needs a GM_COMMAND declaration in CommandSupport.h, a definition and a row
    // here. The name is written without the leading slash, which the dispatcher strips before its
    // lookup. The description is only text: argument counts and forms are checked inside the
    // handler, so a change there has to be repeated here by hand.
    const struct {
        const char* name;
        const char* description;
        CommandHandler handler;
    } rows[] = {
        {"create", "(itemID) [count] - Create count or 1 of the specified item.", &Command_create},
        {"createitem", "(itemID) [count] - Create count or 1 of the specified item.(from Tessarin)",
         &Command_createitem},
        {"search", "(text) - Search for items matching the specified query", &Command_search},
        {"translocate", "(entityID) - Translocate to the specified entity", &Command_translocate},
        {"tr", "(who) (entityID) - Translocate the specified person to the specified entity", &Command_tr},
        {"giveisk", "(entityID) (amount) - Give the specified amount of cash to the specified character. 0=self.",
         &Command_giveisk},
        {"pop", "(type) (key) (value) - Send an OnRemoteMessage", &Command_pop},
        {"goto", "(x) (y) (z) - Jump to the specified position in space. Stopped.", &Command_goto},
        {"spawnn", "(typeID) - Spawn an NPC with the specified type.", &Command_spawnn},
        {"spawn", "(typeID) - Spawn an NPC with the specified type.", &Command_spawn},
        {"location", "- Gives you back your current location in space.", &Command_location},
        {"syncloc", "- Synchonizes your location in client with location on server.", &Command_syncloc},
        {"setbpattr",
         "(itemID) (copy) (materialLevel) (productivityLevel) (licensedProductionRunsRemaining) - Change "
         "blueprint's attributes.",
         &Command_setbpattr},
        {"state", "- Sends DoDestinyUpdate SetState.", &Command_state},
        {"getattr", "(itemID) (attributeID) - Retrieves attribute value.", &Command_getattr},
        {"setattr", "(itemID) (attributeID) (value) - Sets attributeID of itemID to value.", &Command_setattr},
        {"fit", "(itemID) - Fits selected item to active ship.", &Command_fit},
        {"giveskill", "(itemID) - gives skills to fit item.", &Command_giveskill},
        {"online", "(entityID) - online all modules on the ship of the entityID. entityID=me=>online my modules",
         &Command_online},
        {"unload",
         "(entityID) (itemID) - unload module itemID from entityID (itemID=all=>unload all) (entityID=me=>my "
         "modules)",
         &Command_unload},
        {"heal", "(entityID) - heal the character with the entityID", &Command_heal},
        {"repairmodules", "(entityID) (itemID) - repair the modules of the character with the entityID",
         &Command_repairmodules},
        {"unspawn",
         "(entityID) (itemID) - unload module itemID from entityID (itemID=all=>unload all) (entityID=me=>my "
         "modules)",
         &Command_unspawn},
        {"giveskills", "(itemID) - gives skills to character.", &Command_giveskills},
        {"dogma", "(attribute) - change item attribute value", &Command_dogma},
        {"kick", "(charName) - kicks [charName] from the server", &Command_kick},
        {"ban", "(charName) - bans player's account from the server", &Command_ban},
        {"unban", "(charName) - removes ban on player's account", &Command_unban},
        {"mufflo", "(ON,OFF,0,1) - enable/disable the Mufflo Translator for your chatting entertainment!",
         &Command_mufflo},
        {"roid", "(typeID) (radius) - Spawn an asteroid with the specified type.", &Command_roid},
        {"growbelt", "- Trigger asteroid growth in the current belt.", &Command_growbelt},
        {"spawnbelt", "- Creates a new asteroid belt.", &Command_spawnbelt},
    };
    // Names have to be unique across the rows, since a later row with the same name would take the
    // place of the earlier one. Apart from that their order carries no meaning.
    for (const auto& row : rows)
        dispatcher.AddCommand(row.name, row.description, kGMRole, row.handler);
}
