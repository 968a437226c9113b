/*
 * Answers the client's lookups of static data such as owners, locations and map objects, and of
 * languages and their texts. The constructors tie call names to handlers. A handler that needs
 * arguments decodes them first, refuses a call that does not decode, and passes the values to mDB,
 * whose result goes back as it is. The six handlers that take a list of IDs share one helper,
 * which bounds the list before decoding it.
 */
#include "qax-server/config/ConfigService.h"

#include <algorithm>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/core/CallLists.h"

/************************************************************************/
/* ConfigService                                                        */
/************************************************************************/
ConfigService::ConfigService(PyServiceMgr* mgr) : PyService(mgr, "config")
{
    RegisterCall("GetMultiOwnersEx", &ConfigService::Handle_GetMultiOwnersEx);
    RegisterCall("GetMultiLocationsEx", &ConfigService::Handle_GetMultiLocationsEx);
    RegisterCall("GetMultiAllianceShortNamesEx", &ConfigService::Handle_GetMultiAllianceShortNamesEx);
    RegisterCall("GetMultiCorpTickerNamesEx", &ConfigService::Handle_GetMultiCorpTickerNamesEx);
    RegisterCall("GetUnits", &ConfigService::Handle_GetUnits);
    RegisterCall("GetMapObjects", &ConfigService::Handle_GetMapObjects);
    RegisterCall("GetMap", &ConfigService::Handle_GetMap);
    RegisterCall("GetMapConnections", &ConfigService::Handle_GetMapConnections);
    RegisterCall("GetMultiGraphicsEx", &ConfigService::Handle_GetMultiGraphicsEx);
    RegisterCall("GetMultiInvTypesEx", &ConfigService::Handle_GetMultiInvTypesEx);
    RegisterCall("GetStationSolarSystemsByOwner", &ConfigService::Handle_GetStationSolarSystemsByOwner);
    RegisterCall("GetCelestialStatistic", &ConfigService::Handle_GetCelestialStatistic);
}

// The lookup is a pointer to a ConfigDB method that takes the decoded IDs, so the callers differ
// only in the query they name. A change to the limit or the refusal here applies to all of them.
PyResult ConfigService::_IDListCall(PyCallArgs& call, IDListLookup lookup)
{
    Call_SingleIntList args;
    // The raw argument is measured before Decode fills args.ints from it. A list over the limit
    // throws a PyException out of the handler, which Client::Handle_CallReq answers as an error.
    // An argument that is no list, dictionary or tuple passes here and is left to Decode.
    CheckCallListArg(call, 0, "ids");
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode arguments.");
    return (mDB.*lookup)(args.ints);
}

PyResult ConfigService::Handle_GetMultiOwnersEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiOwnersEx);
}

PyResult ConfigService::Handle_GetMultiLocationsEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiLocationsEx);
}

PyResult ConfigService::Handle_GetMultiAllianceShortNamesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiAllianceShortNamesEx);
}

PyResult ConfigService::Handle_GetMultiCorpTickerNamesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiCorpTickerNamesEx);
}

PyResult ConfigService::Handle_GetMultiGraphicsEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiGraphicsEx);
}

PyResult ConfigService::Handle_GetMultiInvTypesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiInvTypesEx);
}

PyResult ConfigService::Handle_GetUnits(PyCallArgs& call) { return mDB.GetUnits(); }

PyResult ConfigService::Handle_GetMapObjects(PyCallArgs& call)
{
    // (id[, regions[, by region[, by constellation[, by solar system[, unused]]]]]), read by hand.
    const size_t count = call.tuple != nullptr ? call.tuple->size() : 0;
    // A call without a tuple counts as empty and is refused too. Six arguments are let through
    // although only the first five are looked at.
    if (count == 0 || count > 6)
        return PyRefuse(NET__PACKET_ERROR,
                        "Decode Handle_GetMapObjects failed: tuple0 is the wrong size: expected 1-6, but got %lu",
                        static_cast<unsigned long>(count));
    // Arguments left out stay false: a call with (id, 1) sets flags[1] alone among the four that
    // are passed on.
    bool flags[5] = {false, false, false, false, false};
    // Runs from the last argument used down to the ID: with 3 arguments i goes 2, 1, 0, and with 6
    // it starts at 4. The test for 0 at the end of the body has to stop it, as i is unsigned and
    // would wrap instead of going below 0. With several wrong arguments, the one furthest back is
    // reported.
    for (size_t i = std::min<size_t>(count - 1, 4); ; --i) {
        const PyRep* arg = call.tuple->GetItem(i);
        if (arg == nullptr || !arg->IsInt())
            return PyRefuse(NET__PACKET_ERROR, "Decode Handle_GetMapObjects failed: arg %lu is not an int: %s",
                            static_cast<unsigned long>(i), arg != nullptr ? arg->TypeName() : "NULL");
        flags[i] = arg->AsInt()->value() != 0;
        if (i == 0)
            break;
    }
    // The loop has already found item 0 to be an int, so it is read without another check.
    // flags[0] is only a by-product of that check and is not passed on.
    const uint32_t entityID = static_cast<uint32_t>(call.tuple->GetItem(0)->AsInt()->value());
    return mDB.GetMapObjects(entityID, flags[1], flags[2], flags[3], flags[4]);
}

PyResult ConfigService::Handle_GetMap(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    return mDB.GetMap(static_cast<uint32_t>(args.arg));
}

PyResult ConfigService::Handle_GetMapConnections(PyCallArgs& call)
{
    sLog.Debug("ConfigService", "Called GetMapConnections stub.");
    return PyResult();
}

PyResult ConfigService::Handle_GetStationSolarSystemsByOwner(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad arguments");
    return mDB.GetStationSolarSystemsByOwner(static_cast<uint32_t>(args.arg));
}

PyResult ConfigService::Handle_GetCelestialStatistic(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad arguments");
    return mDB.GetCelestialStatistic(static_cast<uint32_t>(args.arg));
}

/************************************************************************/
/* LanguageService                                                      */
/************************************************************************/
LanguageService::LanguageService(PyServiceMgr* mgr) : PyService(mgr, "languageSvc")
{
    RegisterCall("GetLanguages", &LanguageService::Handle_GetLanguages);
    RegisterCall("GetTextsForGroup", &LanguageService::Handle_GetTextsForGroup);
}

PyResult LanguageService::Handle_GetLanguages(PyCallArgs& call) { return mDB.ListLanguages(); }

PyResult LanguageService::Handle_GetTextsForGroup(PyCallArgs& call)
{
    Call_GetTextsForGroup args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Invalid arguments");
    return mDB.GetTextsForGroup(args.languageID, static_cast<uint32_t>(args.textgroup));
}
