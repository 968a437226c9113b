/*
 * Receives slash commands typed by a client as the "slash" service's SlashCmd call. The handler
 * checks the caller's account role, decodes the single text argument and passes it to the shared
 * CommandDispatcher, whose result goes back unchanged.
 */
#include "qax-server/admin/SlashService.h"

#include "CommandSupport.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "qax-server/core/Client.h"

SlashService::SlashService(PyServiceMgr* mgr, CommandDispatcher* dispatcher)
    : PyService(mgr, "slash"), mDispatcher(dispatcher)
{
    RegisterCall("SlashCmd", &SlashService::Handle_SlashCmd);
}

PyResult SlashService::Handle_SlashCmd(PyCallArgs& call)
{
    // One shared bit with kSlashRoles is enough. This runs before decoding, so a caller without
    // the role never reaches the dispatcher.
    if ((call.client->GetAccountRole() & kSlashRoles) == 0) {
        QLOG(SERVICE__ERROR, "%s: Client '%s' used a slash command but does not have ROLE_SLASH. Modified client?",
             mName.c_str(), call.client->GetName());
        Refuse("You need to have ROLE_SLASH to execute commands.");
    }
    Call_SingleWStringSoftArg arg;
    if (!arg.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    sLog.Debug("SlashService::Handle_SlashCmd()", "Slash command called: '%s'", LogClientText(arg.arg).c_str());
    return mDispatcher->Execute(call.client, arg.arg.c_str());
}
