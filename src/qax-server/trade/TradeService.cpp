/*
 * Opens a trade between two characters docked in the same station. Handle_InitiateTrade checks
 * both sides and answers with the IDs of station, owner and target; a bind request carrying
 * ownerID and targetID goes through _CreateBoundObject, which checks the client against them and
 * returns a TradeBound for the calls that follow. Nothing about the trade is stored here between
 * the two steps.
 */
#include "qax-server/trade/TradeService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/packets/Standing.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"

TradeService::TradeService(PyServiceMgr* mgr) : PyService(mgr, "trademgr")
{
    RegisterCall("InitiateTrade", &TradeService::Handle_InitiateTrade);
}

PyResult TradeService::Handle_InitiateTrade(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode arguments", call.CallerName());
    const uint32_t targetID = static_cast<uint32_t>(args.arg);
    sLog.Debug("Trade Service", "Called InitiateTrade with character: %u", targetID);

    const Client* caller = call.client;
    // Comes ahead of the self-trade test, so that a client without a character gets this refusal,
    // and not a message about trading with itself, when it sends 0.
    if (caller->GetCharacterID() == 0)
        return PyRefuseFN(CLIENT__ERROR, "%s: no character selected", call.CallerName());
    if (targetID == caller->GetCharacterID())
        throw PyException(MakeCustomError("You cannot trade with yourself."));
    const Client* target = mManager->entity_list->FindCharacter(targetID);
    if (target == nullptr)
        throw PyException(MakeCustomError("That character is not online."));
    // Station 0 means not docked. Without the first test two characters in space, both at 0, would
    // compare as sharing a station.
    if (caller->GetStationID() == 0 || target->GetStationID() != caller->GetStationID())
        throw PyException(MakeCustomError("%s is not docked in your station.", target->GetName()));

    InitiateTradeRsp rsp;
    rsp.nodeID = static_cast<int32_t>(mManager->GetNodeID());
    rsp.stationID = static_cast<int32_t>(target->GetStationID());
    rsp.ownerID = static_cast<int32_t>(caller->GetCharacterID());
    rsp.targetID = static_cast<int32_t>(target->GetCharacterID());
    rsp.moneyToGive = 0;
    rsp.moneyToReceive = 0;
    rsp.when = static_cast<int64_t>(GetFileTimeNow());
    rsp.unknown7 = 0;
    return rsp.Encode();
}

PyBoundObject* TradeService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    // The non-consuming decode leaves the caller's reference alone.
    Trade_BindArgs args;
    if (!args.Decode(const_cast<PyRep*>(bindArgs))) {
        QLOG_FN(SERVICE__ERROR, "Failed to decode bind args from '%s'", client->GetName());
        return nullptr;
    }
    const uint32_t characterID = client->GetCharacterID();
    // Either trader may bind, the owner or the target. Character 0 is ruled out first, as it would
    // match an ID of 0 in the request.
    if (characterID == 0 ||
        (characterID != static_cast<uint32_t>(args.ownerID) && characterID != static_cast<uint32_t>(args.targetID))) {
        QLOG_FN(SERVICE__ERROR, "%s: not one of the traders %u and %u", client->GetName(),
                static_cast<uint32_t>(args.ownerID), static_cast<uint32_t>(args.targetID));
        return nullptr;
    }
    if (is_log_enabled(CLIENT__MESSAGE)) {
        LogTypePrint(CLIENT__MESSAGE, "Trade bind request for:");
        args.Dump(CLIENT__MESSAGE, "    ");
    }
    return new TradeBound(mManager);
}

TradeBound::TradeBound(PyServiceMgr* mgr) : PyBoundObject(mgr)
{
    mName = "TradeBound";
    RegisterCall("List", &TradeBound::Handle_List);
}

PyResult TradeBound::Handle_List(PyCallArgs& call)
{
    sLog.Debug("TradeBound", "Called List stub");
    TradeListRsp rsp;
    // A new list without items, so that the encoded answer still carries a list.
    rsp.items = new PyList();
    return rsp.Encode();
}
