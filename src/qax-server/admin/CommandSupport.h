#ifndef QAX_QAXSERVER_ADMIN_COMMANDSUPPORT_H
#define QAX_QAXSERVER_ADMIN_COMMANDSUPPORT_H

#include <cstdint>
#include <string>

#include "common/utils/StrUtils.h"
#include "qax-server/admin/CommandDispatcher.h"

class Client;

// What every GM command shares: its refusal, its argument readers and the
// handlers of the table.

// Throws the "CustomError" of the printf-style text.
[[noreturn]] void Refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Argument k is an optional sign and decimal digits with at most one point.
inline bool IsNumber(const Seperator& args, size_t k) { return IsDecimalNumber(args.arg(k)); }
inline bool IsHexNumber(const Seperator& args, size_t k) { return IsHexNumber(args.arg(k)); }
// The whole number argument k starts with (34.9 gives 34, no digits give 0).
int64_t IntArg(const Seperator& args, size_t k);
inline uint32_t UIntArg(const Seperator& args, size_t k) { return static_cast<uint32_t>(IntArg(args, k)); }
// The real number argument k starts with (0 when none).
double RealArg(const Seperator& args, size_t k);

// "me" or an online character's id; refused with "Unable to find character %u".
Client* FindTarget(Client* caller, PyServiceMgr* services, const Seperator& args, size_t k);

#define GM_COMMAND(name) PyResult name(Client* caller, CommandDB* db, PyServiceMgr* services, const Seperator& args)

// Items, attributes and skills.
GM_COMMAND(Command_create);
GM_COMMAND(Command_createitem);
GM_COMMAND(Command_search);
GM_COMMAND(Command_getattr);
GM_COMMAND(Command_setattr);
GM_COMMAND(Command_dogma);
GM_COMMAND(Command_setbpattr);
GM_COMMAND(Command_fit);
GM_COMMAND(Command_giveskill);
GM_COMMAND(Command_giveskills);
// Movement and spawning.
GM_COMMAND(Command_translocate);
GM_COMMAND(Command_tr);
GM_COMMAND(Command_goto);
GM_COMMAND(Command_location);
GM_COMMAND(Command_syncloc);
GM_COMMAND(Command_state);
GM_COMMAND(Command_spawnn);
GM_COMMAND(Command_spawn);
GM_COMMAND(Command_unspawn);
// Ships and modules.
GM_COMMAND(Command_online);
GM_COMMAND(Command_unload);
GM_COMMAND(Command_heal);
GM_COMMAND(Command_repairmodules);
// Players.
GM_COMMAND(Command_giveisk);
GM_COMMAND(Command_pop);
GM_COMMAND(Command_kick);
GM_COMMAND(Command_ban);
GM_COMMAND(Command_unban);
GM_COMMAND(Command_mufflo);
// Asteroids.
GM_COMMAND(Command_roid);
GM_COMMAND(Command_growbelt);
GM_COMMAND(Command_spawnbelt);

#endif
