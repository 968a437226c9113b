#ifndef QAX_QAXSERVER_ADMIN_COMMANDDISPATCHER_H
#define QAX_QAXSERVER_ADMIN_COMMANDDISPATCHER_H

#include <cstdint>
#include <map>
#include <string>

#include "qax-server/admin/CommandDB.h"
#include "qax-server/core/CommandExecutor.h"
#include "qax-server/core/PyCallable.h"

class Client;
class PyServiceMgr;
class Seperator;

// A GM command: args holds the whole split text, the command's name as argument 0.
// Answers a value (null: None) or throws its refusal as a PyException.
typedef PyResult (*CommandHandler)(Client* caller, CommandDB* db, PyServiceMgr* services, const Seperator& args);

// The GM command table: splits a command line, finds the command, tests the
// caller's role against the command's and runs it. One for the whole run; the
// table is filled at start-up and only read afterwards. Main thread only.
class CommandDispatcher : public CommandExecutor
{
public:
    // The longest command line (prefix included), in characters, that is split and looked up.
    static const size_t kMaxCommandLength = 1000;

    struct CommandRecord {
        std::string command;
        std::string description;
        uint32_t required_role;
        CommandHandler function;
    };

    explicit CommandDispatcher(PyServiceMgr& services);
    virtual ~CommandDispatcher();

    // A later registration of a name replaces the earlier one.
    void AddCommand(const char* name, const char* description, uint32_t requiredRole, CommandHandler handler);
    // text starts with its one-character prefix, which is skipped unread. Answers
    // the command's result or throws; a refusal changes nothing.
    PyResult Execute(Client* caller, const char* text) override;

    // The table, by name in byte order.
    const std::map<std::string, CommandRecord>& commands() const { return mCommands; }

protected:
    PyServiceMgr* const mServices;
    CommandDB mDB;
    std::map<std::string, CommandRecord> mCommands;

private:
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;
};

// Fills the table with every GM command (each needs the role bit 0x20).
void RegisterAllCommands(CommandDispatcher& dispatcher);

#endif
