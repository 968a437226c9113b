#ifndef QAX_QAXSERVER_CHAT_LOOKUPSERVICE_H
#define QAX_QAXSERVER_CHAT_LOOKUPSERVICE_H

#include "qax-server/chat/LSCDB.h"
#include "qax-server/core/PyService.h"

// "lookupSvc": searches characters, owners, corporations, factions, tickers,
// stations and known locations by name. The text is a regular expression of
// the database (or, for an exact search, the whole name); quotes, '%' and '_'
// in it are no SQL and no wildcard. A bad expression, a text over
// kMaxSearchLength characters or a search over its time answers None; at most
// LSCDB::kMaxLookupRows rows are answered.
class LookupService : public PyService
{
public:
    static constexpr uint32_t kMaxSearchLength = 100;

    explicit LookupService(PyServiceMgr* mgr);

    PyResult Handle_LookupCharacters(PyCallArgs& call);
    PyResult Handle_LookupOwners(PyCallArgs& call);
    PyResult Handle_LookupPlayerCharacters(PyCallArgs& call);
    PyResult Handle_LookupCorporations(PyCallArgs& call);
    PyResult Handle_LookupFactions(PyCallArgs& call);
    PyResult Handle_LookupCorporationTickers(PyCallArgs& call);
    PyResult Handle_LookupStations(PyCallArgs& call);
    PyResult Handle_LookupKnownLocationsByGroup(PyCallArgs& call);

protected:
    // Decodes (searchString, searchOption) into text and option; false after the
    // bad-argument line of the call.
    bool _Decode(PyCallArgs& call, const char* method, std::string& text, int32_t& option, bool intFirst = false);

    LSCDB mDB;
};

// "onlineStatus": no contact is ever reported online.
class OnlineStatusService : public PyService
{
public:
    explicit OnlineStatusService(PyServiceMgr* mgr);

    PyResult Handle_GetInitialState(PyCallArgs& call);
};

// "voiceMgr": voice chat is off.
class VoiceMgrService : public PyService
{
public:
    explicit VoiceMgrService(PyServiceMgr* mgr);

    PyResult Handle_VoiceEnabled(PyCallArgs& call);
};

#endif
