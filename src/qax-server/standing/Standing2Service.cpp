/*
 * Answers client calls about standings and security rating under the service name standing2. The
 * constructor ties call names to handlers, and the handlers get their rows from m_db or, for the
 * security rating, from the loaded character item. Results take one of three routes: built afresh
 * per call, kept through CachedCallResult under a method name alone, or kept through
 * _SessionCached under a method name plus a character or corporation id. Where a read can come
 * back null and the result is put in a tuple or a cache, None takes its place.
 */
#include "qax-server/standing/Standing2Service.h"

#include "common/log/logsys.h"
#include "qax-common/packets/Standing.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/ItemFactory.h"

Standing2Service::Standing2Service(PyServiceMgr* mgr) : PyService(mgr, "standing2")
{
    RegisterCall("GetMyKillRights", &Standing2Service::Handle_GetMyKillRights);
    RegisterCall("GetNPCNPCStandings", &Standing2Service::Handle_GetNPCNPCStandings);
    RegisterCall("GetMyStandings", &Standing2Service::Handle_GetMyStandings);
    RegisterCall("GetSecurityRating", &Standing2Service::Handle_GetSecurityRating);
    RegisterCall("GetStandingTransactions", &Standing2Service::Handle_GetStandingTransactions);
    RegisterCall("GetCharStandings", &Standing2Service::Handle_GetCharStandings);
    RegisterCall("GetCorpStandings", &Standing2Service::Handle_GetCorpStandings);
}

PyResult Standing2Service::Handle_GetMyKillRights(PyCallArgs& call)
{
    PyTuple* rights = new PyTuple(2);
    rights->SetItem(0, new PyDict());
    rights->SetItem(1, new PyDict());
    return rights;
}

PyResult Standing2Service::Handle_GetNPCNPCStandings(PyCallArgs& call)
{
    // A failed read is cached as None for the rest of the run.
    return mManager->cache_service->CachedCallResult(GetName(), "GetNPCNPCStandings",
                                                     [this] { return m_db.GetNPCStandings(); });
}

PyResult Standing2Service::Handle_GetMyStandings(PyCallArgs& call)
{
    const uint32_t characterID = call.client->GetCharacterID();
    // The initializers run from left to right, so the tuple is built after the three queries have
    // finished. A failed read leaves a null in its place here and doesn't stop the other two.
    PyRep* reads[3] = {m_db.GetCharStandings(characterID), m_db.GetCharPrimeStandings(characterID),
                       m_db.GetCharNPCStandings(characterID)};
    PyTuple* standings = new PyTuple(6);
    // Slots 0 to 2 follow the order of reads. None fills the slot of a failed read, so the tuple
    // keeps its six positions and holds no null pointer.
    for (size_t i = 0; i < 3; ++i)
        standings->SetItem(i, reads[i] != nullptr ? reads[i] : new PyNone());
    for (size_t i = 3; i < 6; ++i)
        standings->SetItem(i, new PyDict());
    return standings;
}

PyResult Standing2Service::Handle_GetSecurityRating(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    // The cast wraps negative input: -1 becomes 4294967295, and the lookup below then decides
    // whether such a character exists.
    const uint32_t characterID = static_cast<uint32_t>(args.arg);
    RefPtr<Character> character = mManager->item_factory->GetCharacter<Character>(characterID);
    if (!character)
        return PyRefuse(SERVICE__ERROR, "Character %u not found.", characterID);
    return new PyFloat(character->securityRating());
}

PyResult Standing2Service::Handle_GetStandingTransactions(PyCallArgs& call)
{
    Call_GetStandingTransactions args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    return m_db.GetStandingTransactions(static_cast<uint32_t>(args.toID));
}

PyResult Standing2Service::Handle_GetCharStandings(PyCallArgs& call)
{
    // The caller's own character id is both the argument of the query and part of the cache key.
    // The handler for corporations works the same way with the corporation id.
    return _SessionCached("GetCharStandings", call.client->GetCharacterID(), &StandingDB::GetCharStandings,
                          "charID");
}

PyResult Standing2Service::Handle_GetCorpStandings(PyCallArgs& call)
{
    return _SessionCached("GetCorpStandings", call.client->GetCorporationID(), &StandingDB::GetCorpStandings,
                          "corpID");
}

// Looks the result up by method and key, fills the cache on a miss by calling the StandingDB
// member that read points to, and then answers from the cache in both cases.
PyResult Standing2Service::_SessionCached(const char* method, uint32_t key, KeyedRead read,
                                          const char* sessionInfoName)
{
    ObjCacheService* cache = mManager->cache_service;
    // Both parts of the identity matter: the key keeps character 7 apart from character 8, and the
    // method name keeps character 7 apart from corporation 7.
    ObjectCachedSessionMethodID id(GetName().c_str(), method, key);
    if (!cache->IsCacheLoaded(id)) {
        PyRep* contents = (m_db.*read)(key);
        // GiveCache needs an object to store, so a failed read is stored as None under the same
        // id.
        if (contents == nullptr)
            contents = new PyNone();
        cache->GiveCache(id, &contents);
    }
    return cache->MakeObjectCachedSessionMethodCallResult(id, sessionInfoName, "always");
}
