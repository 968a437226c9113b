/*
 * Answers name searches by decoding a text and an integer option, checking the text's length and
 * running the matching mDB query. The constructors tie remote call names to handlers, and the
 * search handlers share _Decode as the single gate before the database is reached. Two small
 * services follow that read no database: one returns an empty contact table, the other a constant
 * zero.
 */
#include "qax-server/chat/LookupService.h"

#include "common/database/dbtype.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Lookup.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/PyServiceMgr.h"

LookupService::LookupService(PyServiceMgr* mgr) : PyService(mgr, "lookupSvc")
{
    RegisterCall("LookupCharacters", &LookupService::Handle_LookupCharacters);
    RegisterCall("LookupOwners", &LookupService::Handle_LookupOwners);
    RegisterCall("LookupPlayerCharacters", &LookupService::Handle_LookupPlayerCharacters);
    RegisterCall("LookupCorporations", &LookupService::Handle_LookupCorporations);
    RegisterCall("LookupFactions", &LookupService::Handle_LookupFactions);
    RegisterCall("LookupCorporationTickers", &LookupService::Handle_LookupCorporationTickers);
    RegisterCall("LookupStations", &LookupService::Handle_LookupStations);
    RegisterCall("LookupKnownLocationsByGroup", &LookupService::Handle_LookupKnownLocationsByGroup);
}

// Gives true only when the arguments decode and the text is within kMaxSearchLength; a text of
// exactly that length still passes. intFirst picks the packet layout for calls that send the
// integer before the string. text and option are overwritten even when the result is false, so
// callers must leave at once on false.
bool LookupService::_Decode(PyCallArgs& call, const char* method, std::string& text, int32_t& option, bool intFirst)
{
    bool ok;
    if (intFirst) {
        Call_LookupIntString args;
        ok = args.Decode(&call.tuple);
        text = args.searchString;
        option = args.searchOption;
    } else {
        Call_LookupStringInt args;
        ok = args.Decode(&call.tuple);
        text = args.searchString;
        option = args.searchOption;
    }
    if (!ok || LSCService::TextLength(text) > kMaxSearchLength) {
        QLOG(SERVICE__ERROR, "LookupService::Handle_%s(%s:%d): Wrong incoming param in %s", method,
             LogSourceName(__FILE__), __LINE__, method);
        return false;
    }
    return true;
}

// Search is pasted in as an expression and evaluated only after a successful decode, so it may use
// the local names text and option. A rejected call returns nullptr without touching mDB.
#define LOOKUP_HANDLER(Method, Search)                        \
    PyResult LookupService::Handle_##Method(PyCallArgs& call) \
    {                                                         \
        std::string text;                                     \
        int32_t option = 0;                                   \
        if (!_Decode(call, #Method, text, option))            \
            return nullptr;                                   \
        return Search;                                        \
    }

// Any nonzero option becomes true here. The handlers below that ignore option still decode the
// same string and integer pair.
LOOKUP_HANDLER(LookupCharacters, mDB.LookupChars(text, option != 0))
LOOKUP_HANDLER(LookupOwners, mDB.LookupOwners(text, option != 0))
LOOKUP_HANDLER(LookupPlayerCharacters, mDB.LookupPlayerChars(text, false))
LOOKUP_HANDLER(LookupCorporations, mDB.LookupCorporations(text))
LOOKUP_HANDLER(LookupFactions, mDB.LookupFactions(text))
LOOKUP_HANDLER(LookupCorporationTickers, mDB.LookupCorporationTickers(text))
LOOKUP_HANDLER(LookupStations, mDB.LookupStations(text))

PyResult LookupService::Handle_LookupKnownLocationsByGroup(PyCallArgs& call)
{
    std::string text;
    int32_t option = 0;
    if (!_Decode(call, "LookupKnownLocationsByGroup", text, option, true))
        return nullptr;
    return mDB.LookupKnownLocationsByGroup(text, static_cast<uint32_t>(option));
}

OnlineStatusService::OnlineStatusService(PyServiceMgr* mgr) : PyService(mgr, "onlineStatus")
{
    RegisterCall("GetInitialState", &OnlineStatusService::Handle_GetInitialState);
}

PyResult OnlineStatusService::Handle_GetInitialState(PyCallArgs& call)
{
    // No row is added, so the client gets the two column names and an empty contact list.
    DBRowDescriptor* header = new DBRowDescriptor();
    header->AddColumn("contactID", DBTYPE_I4);
    header->AddColumn("online", DBTYPE_I4);
    return new CRowSet(&header);
}

VoiceMgrService::VoiceMgrService(PyServiceMgr* mgr) : PyService(mgr, "voiceMgr")
{
    RegisterCall("VoiceEnabled", &VoiceMgrService::Handle_VoiceEnabled);
}

PyResult VoiceMgrService::Handle_VoiceEnabled(PyCallArgs& call) { return new PyInt(0); }
