/*
 * Turns a line of chat text into a call of the matching GM command. Execute checks the length,
 * splits the text, looks the first word up among the records AddCommand stored, compares roles and
 * only then runs the handler, whose result goes back unchanged. A rejected step leaves through
 * Refuse, which throws, so code after it can rely on the check having passed. The argument readers
 * and FindTarget below serve the handlers.
 */
#include "qax-server/admin/CommandDispatcher.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>

#include "CommandSupport.h"
#include "common/log/LogNew.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"

CommandDispatcher::CommandDispatcher(PyServiceMgr& services) : mServices(&services) {}

CommandDispatcher::~CommandDispatcher() {}

void CommandDispatcher::AddCommand(const char* name, const char* description, uint32_t requiredRole,
                                   CommandHandler handler)
{
    // Adding a name a second time replaces its earlier record.
    mCommands[name] = CommandRecord{name, description, requiredRole, handler};
}

PyResult CommandDispatcher::Execute(Client* caller, const char* text)
{
    const std::string line(text);
    if (Utf8Length(line) > kMaxCommandLength)
        Refuse("Command too long: at most %u characters.", static_cast<unsigned>(kMaxCommandLength));
    // The first character is the command sign and is dropped: "/create 34 5" splits into create,
    // 34 and 5. An empty line is passed as it is, because text + 1 would point past its
    // terminator.
    const Seperator args(line.empty() ? text : text + 1, " \t", "\"'");
    if (args.argCount() == 0) {
        std::string list = "Commands: [";
        for (const auto& entry : mCommands)
            list += "'" + entry.first + "',";
        list += "]";
        UserError* err = new UserError("");
        err->AddKeyword("reason", new PyString(list));
        throw PyException(err);
    }
    const std::string& name = args.arg(0);
    auto found = mCommands.find(name);
    if (found == mCommands.end()) {
        sLog.Error("CommandDispatcher", "Unable to find command '%s' for %s", LogClientText(name).c_str(),
                   caller->GetName());
        Refuse("Unknown command '%s'", name.c_str());
    }
    const CommandRecord& record = found->second;
    const uint64_t role = static_cast<uint64_t>(caller->GetAccountRole());
    const uint64_t required = record.required_role;
    // All required bits must be present, not just one of them: role 0x30 passes a need of 0x20,
    // role 0x10 does not.
    if ((role & required) != required) {
        sLog.Error("CommandDispatcher", "Access denied to %s for command '%s', had role 0x%" PRIx64 ", need role 0x%x",
                   caller->GetName(), record.command.c_str(), role, record.required_role);
        Refuse("Access denied to command '%s'", name.c_str());
    }
    return record.function(caller, &mDB, mServices, args);
}

void Refuse(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text;
    FormatStringVA(text, fmt, ap);
    va_end(ap);
    // The finished text goes in as an argument of "%s", so a percent sign from a player's input is
    // not formatted a second time.
    throw PyException(MakeCustomError("%s", text.c_str()));
}

int64_t IntArg(const Seperator& args, size_t k) { return std::strtoll(args.arg(k).c_str(), nullptr, 10); }

double RealArg(const Seperator& args, size_t k) { return std::strtod(args.arg(k).c_str(), nullptr); }

Client* FindTarget(Client* caller, PyServiceMgr* services, const Seperator& args, size_t k)
{
    if (args.arg(k) == "me")
        return caller;
    const uint32_t id = UIntArg(args, k);
    Client* target = services->entity_list->FindCharacter(id);
    if (target == nullptr)
        Refuse("Unable to find character %u", id);
    return target;
}
