// GM commands that act on players, their accounts and the caller's own client.

#include <cmath>
#include <string>

#include "CommandSupport.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"

namespace {

// The online character that args names for kick and ban: a name of one word, or
// two words joined by a blank; an id as well when ids are allowed.
Client* FindByName(PyServiceMgr* services, const Seperator& args, bool allowID, const char* usage)
{
    const EntityList& entities = *services->entity_list;
    Client* target = nullptr;
    if (args.argCount() == 2) {
        // With one argument the number test decides the lookup: kick accepts an ID here, while ban
        // passes allowID as false and answers a number with its usage text.
        if (IsNumber(args, 1)) {
            if (!allowID)
                Refuse("%s", usage);
            target = entities.FindCharacter(UIntArg(args, 1));
        } else {
            target = entities.FindCharacterByName(args.arg(1).c_str());
        }
    } else if (args.argCount() == 3) {
        if (IsHexNumber(args, 1))
            Refuse("Unknown arguments");
        // Names of two words arrive split, so they are joined again: "/kick Red Fox" looks for
        // "Red Fox".
        target = entities.FindCharacterByName((args.arg(1) + " " + args.arg(2)).c_str());
    } else {
        Refuse("%s", usage);
    }
    if (target == nullptr)
        Refuse("Cannot find Character");
    return target;
}

}  // namespace

// Adds an amount to the wallet of an online character. The amount is rounded to cents before it is
// booked: 10.126 becomes 1012.6, then 1013, then 10.13.
GM_COMMAND(Command_giveisk)
{
    if (args.argCount() <= 2)
        Refuse("Correct Usage: /giveisk [entityID (0=self)] [amount]");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 should be an entity ID (0=self)");
    if (!IsNumber(args, 2))
        Refuse("Argument 2 should be an amount of credits");
    const uint32_t id = UIntArg(args, 1);
    // Wallets hold whole cents.
    const double amount = std::round(RealArg(args, 2) * 100.0) / 100.0;
    // ID 0 stands for the caller, so no lookup is made for it.
    Client* target = id == 0 ? caller : services->entity_list->FindCharacter(id);
    if (target == nullptr)
        Refuse("Unable to find character %u", id);
    // The reply depends on AddBalance: a false result is reported as an unchanged wallet, not as
    // success.
    if (!target->AddBalance(amount))
        Refuse("Operation failed: the wallet of %s is unchanged.", target->GetName());
    return new PyString("Operation successful.");
}

// Sends the notification to the caller's own client only, with a single key and its text as the
// message's arguments.
GM_COMMAND(Command_pop)
{
    if (args.argCount() != 4)
        Refuse("Correct Usage: /pop [message type] [key] [text]");
    Notify_OnRemoteMessage message;
    message.msgType = args.arg(1);
    message.args[args.arg(2)] = new PyString(args.arg(3));
    PyTuple* payload = message.Encode();
    caller->SendNotification("OnRemoteMessage", "charid", &payload);
    return new PyString("Message sent.");
}

GM_COMMAND(Command_kick)
{
    // Nothing is kept here after the disconnect, and without a ban the player is free to log in
    // again.
    Client* target = FindByName(services, args, true, "Correct Usage: /kick [Character Name]");
    target->DisconnectClient();
    return PyResult();
}

GM_COMMAND(Command_ban)
{
    Client* target = FindByName(services, args, false, "Correct Usage: /ban [Character Name]");
    // The ban is set while the client is still connected; target is not touched again after the
    // disconnect.
    target->BanClient();
    target->DisconnectClient();
    return PyResult();
}

// Works on the account found in the database by character name, not on the entity list as ban
// does, because a banned player has been disconnected and is no longer online. A single number is
// refused, and two words are joined by a blank as for kick.
GM_COMMAND(Command_unban)
{
    const char* const usage = "Correct Usage: /unban [Character Name / Character ID]";
    std::string name;
    if (args.argCount() == 2) {
        if (IsNumber(args, 1))
            Refuse("%s", usage);
        name = args.arg(1);
    } else if (args.argCount() == 3) {
        if (IsHexNumber(args, 1))
            Refuse("Unknown arguments");
        name = args.arg(1) + " " + args.arg(2);
    } else {
        Refuse("%s", usage);
    }
    const uint32_t accountID = db->GetAccountID(name);
    // No account, no ban to lift.
    if (accountID == 0)
        Refuse("Cannot find Character");
    // False lifts the ban; the call is the same whether or not the account was banned.
    services->serviceDB().SetAccountBanStatus(accountID, false);
    return PyResult();
}

GM_COMMAND(Command_mufflo)
{
    const char* const usage = "Correct Usage: /mufflo ON/OFF On/Off on/off 1/0";
    if (args.argCount() != 2)
        Refuse("%s", usage);
    const std::string& state = args.arg(1);
    // Each accepted spelling is compared exactly, and any other text falls through to the usage
    // message without changing the setting.
    if (state == "ON" || state == "On" || state == "oN" || state == "on" || state == "1")
        caller->EnableMuffloTranslator();
    else if (state == "OFF" || state == "off" || state == "Off" || state == "0")
        caller->DisableMuffloTranslator();
    else
        Refuse("%s", usage);
    return PyResult();
}
