/*
 * Runs one client's connection from login to the end of its session. ProcessNet does a pass: it
 * settles a waiting login, takes a bounded number of packets, dispatches them to the Handle_
 * methods and then sends the queued destiny updates. Calls go to a service or bound object, and
 * session values changed on the way are sent before the reply. The login check runs in
 * LoginWorker; until its answer is in, mPendingLogin keeps further packets from being taken.
 */
#include "qax-server/core/Client.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <exception>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Bind.h"
#include "qax-common/packets/Destiny.h"
#include "qax-common/packets/Godma.h"
#include "qax-common/packets/SessionChange.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyDumpVisitor.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-server/core/AccountLogin.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/ClientHandshake.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/LiveUpdateDB.h"
#include "qax-server/core/LoginThrottle.h"
#include "qax-server/core/LoginWorker.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"

namespace {

const char* const kLabel = "Client";
const int32_t kPingPeriodMs = 60000;
// The only notification the game client sends that the server acts on.
const char* const kReleaseMethod = "ClientHasReleasedTheseObjects";

// The labels of a ping reply's timing list, in their order.
const char* const kPingLabels[] = {
    "proxy::handle_message", "proxy::writing",         "server::handle_message",
    "server::turnaround",    "proxy::handle_message", "proxy::writing",
};

PyAddress NodeAddress(uint32_t nodeID, const char* service = "")
{
    PyAddress address;
    address.type = PyAddress::Node;
    address.typeID = nodeID;
    address.service = service;
    return address;
}

std::string Format(const char* fmt, va_list ap)
{
    std::string text;
    FormatStringVA(text, fmt, ap);
    return text;
}

}  // namespace

// A setting of 0 messages per pass is raised to 1, so that each pass has a budget to work with.
// mSerial starts at 0, which AnswerLater reads as no client at all.
Client::Client(PyServiceMgr& services, QAXTCPConnection** connection)
    : QAXClientSession(connection),
      mServices(services),
      mPingTimer(kPingPeriodMs),
      mDestinyEventQueue(new PyList()),
      mDestinyUpdateQueue(new PyList()),
      mNextNotifySequence(1),
      mLoginTicket(0),
      mMaxMessagesPerPass(std::max<uint32_t>(1, QAXServerConfig::get()->net.maxMessagesPerPass)),
      mBudgetUsed(false),
      mSerial(0),
      mCall(nullptr),
      mAnswerLater(false),
      mMuffloTranslator(false),
      mSessionEnded(false),
      mDockStationID(0),
      mJustUndocking(false)
{
    mPingTimer.Start(kPingPeriodMs);
    const uint32_t handshakeTimeout = QAXServerConfig::get()->net.handshakeTimeout;
    // Seconds become milliseconds, so 30 starts the timer with 30000. The cap of one day gives at
    // most 86400000, which still fits a signed 32-bit value. A setting of 0 leaves the timer
    // unstarted.
    if (handshakeTimeout != 0)
        mHandshakeTimer.Start(static_cast<int32_t>(std::min<uint32_t>(handshakeTimeout, 86400) * 1000));
    Reset();
}

Client::~Client()
{
    // Does nothing if the session has already been ended. The account's logout has to be settled
    // before the members it reads are gone.
    EndSession();
    mServices.ClearBoundObjects(this);
    PyDecRef(mDestinyEventQueue);
    PyDecRef(mDestinyUpdateQueue);
}

void Client::EndSession()
{
    if (mSessionEnded)
        return;
    // Set before anything else is done, so that a second call, even one made from within
    // _OnSessionEnd, returns at once and the ticket is handed back a single time.
    mSessionEnded = true;
    _OnSessionEnd();
    // Zero means that no login was accepted. A login still waiting for its delay has no check yet,
    // so there is nothing to abandon for it.
    const uint32_t accountID = GetAccountID();
    if (accountID != 0) {
        // Offline only while this is the account's newest login.
        LoginWorker::get()->Logout(accountID, mLoginTicket);
    } else if (mPendingLogin && mPendingLogin->check) {
        // A check still out: its login, if it is accepted, ends with this session.
        LoginWorker::get()->Abandon(mPendingLogin->check);
        mPendingLogin.reset();
    }
    CloseConnection();
}

/************************************************************************/
/* Network side                                                         */
/************************************************************************/
bool Client::ProcessNet()
{
    // False tells the caller that the connection is finished; a pass that found no packets still
    // returns true.
    if (GetState() != TCPConnection::STATE_CONNECTED)
        return false;

    if (!IsHandshakeDone() && mHandshakeTimer.Check(false)) {
        sLog.Warning(kLabel, "%s: Handshake not done within %u s; closing the connection.", GetAddress().c_str(),
                     QAXServerConfig::get()->net.handshakeTimeout);
        CloseConnection();
        return false;
    }

    // Pings go only to a client past its handshake, which would take one for
    // a broken answer.
    if (mPingTimer.Check(true) && IsHandshakeDone())
        _SendPingRequest();

    // A few messages a pass, so that one client never holds up the others.
    mNet->TakeActivity();
    // The budget is passed by address to PopPacket and carries over from one packet to the next.
    // The time check in the loop sets it to 0 as well, so both ways of using up the pass end in
    // the same state.
    uint32_t budget = mMaxMessagesPerPass;
    const std::chrono::steady_clock::time_point passStart = std::chrono::steady_clock::now();
    // Asked again before each packet, because handling one may leave a login waiting. While that
    // login is undecided the result is false and the loop ends with the later packets untouched.
    while (_RunPendingLogin()) {
        PyPacket* packet = PopPacket(&budget);
        if (packet == nullptr)
            break;
        if (is_log_enabled(CLIENT__IN_ALL)) {
            LogTypePrint(CLIENT__IN_ALL, "Received packet:");
            PyLogDumpVisitor dumper(CLIENT__IN_ALL, CLIENT__IN_ALL);
            packet->Dump(CLIENT__IN_ALL, dumper);
        }
        // A call is answered by Handle_CallReq, whatever happens in it; no other
        // packet is answered with an error.
        if (!DispatchPacket(packet))
            sLog.Error(kLabel, "%s: Failed to dispatch packet of type %s (%d).", GetName(),
                       MachoNetMsgTypeName(packet->type), static_cast<int>(packet->type));
        // The packet lives no longer than its dispatch. A handler that needs part of it later has
        // to copy that part, as AnswerCallLater does.
        delete packet;
        // Costly messages end the client's share of the pass sooner.
        if (std::chrono::steady_clock::now() - passStart >= kPassTimeShare)
            budget = 0;
    }

    // A spent budget may mean that packets are still waiting, so WantsNextPass asks for another
    // pass. If the last packet happened to use up the budget, that pass simply finds nothing.
    mBudgetUsed = budget == 0;

    // Comes after the packets, so that updates queued by their handlers leave in the same pass.
    ProcessDestinyUpdates();
    return true;
}

bool Client::WantsNextPass() const
{
    // A pending login counts too, since its delay and its answer are only looked at from within a
    // pass.
    return mBudgetUsed || mPendingLogin || !mDestinyUpdateQueue->empty() || !mDestinyEventQueue->empty();
}

// The result tells whether the call was dispatched, not whether it succeeded: a call that fails in
// its handler is answered with an error and still returns true. False is returned only for a bind
// string that leads to no object, and ProcessNet then logs the packet.
bool Client::Handle_CallReq(PyPacket* packet, PyCallStream& req)
{
    PyCallable* target = nullptr;
    if (packet->dest.service.empty()) {
        // A bound object, named by its bind string. One that is not found for this
        // client gets no reply at all.
        const BindStrLookup found = mServices.ResolveBindStr(req.remoteObjectStr.c_str(), this);
        switch (found.result) {
        case BindStrLookup::Unparsable:
            sLog.Error(kLabel, "Failed to parse bind string '%s'.", LogClientText(req.remoteObjectStr).c_str());
            return false;
        case BindStrLookup::WrongNode:
            sLog.Error(kLabel, "Unknown nodeID %u received (expected %u).", found.nodeID, mServices.GetNodeID());
            return false;
        case BindStrLookup::NotBound:
            sLog.Error(kLabel, "Failed to find bound object %u.", found.bindID);
            return false;
        case BindStrLookup::Found:
            break;
        }
        target = found.object;
    } else {
        target = mServices.LookupService(packet->dest.service);
        if (target == nullptr) {
            sLog.Error(kLabel, "Unable to find service to handle call to: %s", LogClientText(packet->dest.service).c_str());
            packet->dest.Dump(CLIENT__ERROR, "    ");
            // Answered with an error holding None.
            _AnswerCall(*packet, nullptr, true);
            return true;
        }
    }

    if (req.method == "BeanCount")
        sLog.Error(kLabel, "BeanCount");
    else
        sLog.Log("Server", "%s call made to %s", LogClientText(req.method).c_str(), packet->dest.service.c_str());

    PyCallArgs args(this, req.arg_tuple, req.arg_dict);
    PyRep* answer = nullptr;
    bool isError = false;
    // Points at the request only while the handler runs, which is how AnswerCallLater knows what
    // it is to answer. It is cleared after the call on both the normal and the error path, because
    // ProcessNet deletes the packet soon after.
    mCall = packet;
    mAnswerLater = false;
    try {
        PyResult result = target->Call(req.method, args);
        // What the handler changed in the session goes out before the reply; after a
        // refusal it waits for the next change.
        _CheckSessionChange();
        answer = result.Take();
    } catch (PyException& e) {
        answer = e.Take();
        isError = true;
    } catch (const std::exception& e) {
        // A fault of the server's own, never of the caller: logged, and the call is
        // answered as one to an unknown service.
        sLog.Error(kLabel, "%s: Call %s to '%s' failed: %s", GetName(), LogClientText(req.method).c_str(),
                   packet->dest.service.c_str(), e.what());
        // The answer is still null here, so _AnswerCall sends None as the error's payload and the
        // exception's text stays in the log.
        isError = true;
    }
    mCall = nullptr;
    // An error goes out now even if the handler had asked to answer later; only a handler that
    // returned normally has its reply held back. What it returned is then dropped.
    if (mAnswerLater && !isError) {
        mAnswerLater = false;
        PyDecRef(answer);
        return true;
    }
    mAnswerLater = false;
    _AnswerCall(*packet, answer, isError);
    return true;
}

// Meant to be called by a handler while its own call runs; at any other time mCall is null and an
// unfilled LaterAnswer comes back. The address and call ID are copied because the packet will be
// gone when the answer is ready. The serial is kept in place of a pointer, since the client may
// have left by then.
Client::LaterAnswer Client::AnswerCallLater()
{
    LaterAnswer later;
    if (mCall == nullptr)
        return later;
    mAnswerLater = true;
    later.serial = mSerial;
    later.dest = mCall->dest;
    later.callID = mCall->source.callID;
    return later;
}

// Takes over the answer in either case: it is sent if the client is still in the list, and
// released if the client has left or the serial is 0.
void Client::AnswerLater(const EntityList& clients, const LaterAnswer& call, PyRep* answer)
{
    Client* client = call.serial != 0 ? clients.FindBySerial(call.serial) : nullptr;
    if (client == nullptr) {
        PyDecRef(answer);
        return;
    }
    client->_SendCallReturn(call.dest, call.callID, &answer);
}

// Takes over the answer. A null one reaches the client as None, here for an error and in
// _SendCallReturn for a normal reply.
void Client::_AnswerCall(const PyPacket& request, PyRep* answer, bool isError)
{
    if (isError) {
        PyRep* payload = answer != nullptr ? answer : new PyNone();
        _SendException(request.dest, request.source.callID, request.type, kWrappedException, &payload);
    } else {
        _SendCallReturn(request.dest, request.source.callID, &answer);
    }
}

// Handles the client's notice that it has let go of bound objects. False is returned for a
// notification that does not decode or has another method; a list refused for its length, or
// elements passed over, still give true.
bool Client::Handle_Notify(PyPacket* packet)
{
    ServerNotification notify;
    if (!notify.Decode(packet->payload)) {
        sLog.Error(kLabel, "Failed to convert rep into a notify stream");
        return false;
    }
    const char* name = GetName();
    const std::string methodText = LogClientText(notify.method);
    const char* method = methodText.c_str();
    if (notify.method != kReleaseMethod) {
        sLog.Error(kLabel, "Unhandled notification from %s: unknown method '%s'", name, method);
        return false;
    }

    // A decoded notification always holds its element list. A client holds a bounded
    // number of objects; a longer list is refused whole, and what is skipped is one line.
    const size_t most = CallListLimit(PyServiceMgr::kMaxBoundObjectsPerClient);
    if (notify.elements->size() > most) {
        sLog.Error(kLabel, "Notification '%s' from %s: %zu elements refused (at most %zu).", method, name,
                   notify.elements->size(), most);
        return true;
    }
    // Collects the reasons during the loop and writes its one line when it goes out of scope, also
    // after the break below.
    SkippedElements skipped(CLIENT__ERROR, std::string("Notification '") + method + "' from " + name,
                            notify.elements->size(), "objects");
    for (PyRep* element : *notify.elements) {
        ServerNotification_ReleaseObj release;
        if (!release.Decode(element)) {
            sLog.Error(kLabel, "Notification '%s' from %s: Failed to decode element. The rest is not released.", method,
                       name);
            // An element that does not decode ends the loop, whereas the faults checked further
            // down skip just their own element. Objects released before this point stay released.
            break;
        }
        uint32_t nodeID = 0, bindID = 0;
        if (!PyBoundObject::ParseBindStr(release.boundID.c_str(), nodeID, bindID)) {
            // There is no ID to report for such an element, so the number of elements skipped
            // before it stands in: after two skipped ones, a 2 is recorded.
            skipped.Add("with no bind string", static_cast<int64_t>(skipped.count()));
            continue;
        }
        // Tested before the lookup, because bind IDs are looked up among this node's objects,
        // where the same number could name a different object.
        if (nodeID != mServices.GetNodeID()) {
            skipped.Add("of another node", nodeID);
            continue;
        }
        // An object of another client counts as unknown.
        if (mServices.FindBoundObject(bindID, this) == nullptr) {
            skipped.Add("not bound for this client", bindID);
            continue;
        }
        mServices.ClearBoundObject(bindID, this);
    }

    _CheckSessionChange();
    return true;
}

bool Client::Handle_PingReq(PyPacket* packet)
{
    _SendPingResponse(packet->dest, packet->source.callID);
    return true;
}

bool Client::Handle_PingRsp(PyPacket* packet) { return true; }

// A packet that answers a request carries the request's call ID so that the client can match the
// two; packets the server sends on its own account pass 0.
PyAddress Client::_ClientAddress(uint64_t callID) const
{
    PyAddress address;
    address.type = PyAddress::Client;
    address.typeID = GetAccountID();
    address.callID = callID;
    return address;
}

// Fills what all outgoing packets share and leaves the payload to the caller, who owns the packet
// until it hands it to FastQueuePacket. Replies use the address the request was sent to as their
// source.
PyPacket* Client::_NewPacket(const char* typeString, MachoNetMsgType type, const PyAddress& source,
                             const PyAddress& dest) const
{
    PyPacket* packet = new PyPacket();
    packet->type_string = typeString;
    packet->type = type;
    packet->source = source;
    packet->dest = dest;
    packet->userid = GetAccountID();
    return packet;
}

// Takes over the value and sets the caller's pointer to null, so the caller must not release it
// afterwards. The value is wrapped in a substream inside a tuple, and a null value becomes None.
// The named payload exists only when a channel is given.
void Client::_SendCallReturn(const PyAddress& reqDest, uint64_t callID, PyRep** result, const char* channel)
{
    PyPacket* packet = _NewPacket("macho.CallRsp", CALL_RSP, reqDest, _ClientAddress(callID));
    PyRep* value = *result != nullptr ? *result : new PyNone();
    *result = nullptr;
    packet->payload = NewTuple(new PySubStream(value));
    if (channel != nullptr) {
        packet->named_payload = new PyDict();
        packet->named_payload->SetItemString("channel", new PyString(channel));
    }
    FastQueuePacket(&packet);
}

// Takes over the payload in the same way as _SendCallReturn, but puts it in without a check for
// null, so a caller with nothing to say passes a None object, as _AnswerCall does. The error names
// the type of the packet it responds to.
void Client::_SendException(const PyAddress& reqDest, uint64_t callID, MachoNetMsgType inResponseTo,
                            int32_t exceptionType, PyRep** payload)
{
    PyPacket* packet = _NewPacket("macho.ErrorResponse", ERRORRESPONSE, reqDest, _ClientAddress(callID));
    macho_MachoException error;
    error.in_response_to = inResponseTo;
    error.exception_type = exceptionType;
    error.payload = *payload;
    *payload = nullptr;
    packet->payload = error.Encode();
    FastQueuePacket(&packet);
}

void Client::_CheckSessionChange()
{
    if (!mSessionValues.IsDirty())
        return;
    PyDict* changes = new PyDict();
    mSessionValues.EncodeChanges(changes);
    // The values can be marked dirty and still yield no difference to send; the dictionary is then
    // released and the client hears nothing.
    if (changes->empty()) {
        PyDecRef(changes);
        return;
    }
    // Any one of these four values counts as a change of place, and the break makes it a single
    // call: a move that changes both solarsystemid2 and regionid runs _OnPlaceChange once. It runs
    // before the change is sent.
    for (const char* place : {"corpid", "solarsystemid2", "constellationid", "regionid"})
        if (changes->GetItemString(place) != nullptr) {
            _OnPlaceChange();
            break;
        }
    sLog.Log(kLabel, "Session updated, sending session change");
    if (is_log_enabled(CLIENT__SESSION))
        changes->Dump(CLIENT__SESSION, "  Changes: ");

    // From here on the dictionary belongs to the notification, which is why it is released by hand
    // only in the empty case above.
    SessionChangeNotification scn;
    scn.changes = changes;
    scn.nodesOfInterest.push_back(static_cast<int32_t>(mServices.GetNodeID()));
    PyPacket* packet = _NewPacket("macho.SessionChangeNotification", SESSIONCHANGENOTIFICATION,
                                  NodeAddress(mServices.GetNodeID()), _ClientAddress(0));
    packet->payload = scn.Encode();
    FastQueuePacket(&packet);
}

void Client::_SendPingRequest()
{
    PyPacket* packet =
        _NewPacket("macho.PingReq", PING_REQ, NodeAddress(mServices.GetNodeID(), "ping"), _ClientAddress(0));
    packet->payload = NewTuple(new PyList());
    packet->named_payload = new PyDict();
    FastQueuePacket(&packet);
}

void Client::_SendPingResponse(const PyAddress& reqDest, uint64_t callID)
{
    // The times are not measured: each label gets a span of 20 clock units that ends at the moment
    // its entry is made. The entries follow the order of kPingLabels, in which two labels appear
    // twice, so the position tells them apart.
    PyList* timings = new PyList();
    for (const char* label : kPingLabels) {
        const int64_t now = static_cast<int64_t>(GetFileTimeNow());
        PyTuple* timing = new PyTuple(3);
        timing->SetItem(0, new PyLong(now - 20));
        timing->SetItem(1, new PyLong(now));
        timing->SetItem(2, new PyString(label));
        timings->AddItem(timing);
    }
    PyPacket* packet = _NewPacket("macho.PingRsp", PING_RSP, reqDest, _ClientAddress(callID));
    packet->payload = NewTuple(timings);
    FastQueuePacket(&packet);
}

/************************************************************************/
/* Notifications                                                        */
/************************************************************************/
void Client::SendNotification(const char* notifyType, const char* idType, PyTuple** payload, bool seq)
{
    // The broadcast address carries the notification's name in its service field and the kind of
    // ID it is aimed at in bcast_idtype. The payload is taken over and the caller's pointer set to
    // null, even if the notification is then dropped because the handshake is not done.
    PyAddress dest;
    dest.type = PyAddress::Broadcast;
    dest.service = notifyType;
    dest.bcast_idtype = idType;

    QAXNotificationStream noti;
    noti.remoteObject = 1;
    noti.args = *payload;
    *payload = nullptr;
    _SendNotification(dest, noti, seq);
}

void Client::_SendNotification(const PyAddress& dest, const QAXNotificationStream& noti, bool seq)
{
    // Nothing reaches a connection before its login is done: the game client
    // would take it for a broken handshake, and it is no player yet.
    if (!IsHandshakeDone())
        return;

    PyPacket* packet = _NewPacket("macho.Notification", NOTIFICATION, NodeAddress(mServices.GetNodeID()), dest);
    packet->payload = noti.Encode();
    // Only notifications sent with seq use up a number, starting at 1. One dropped before the
    // handshake has returned above without taking any, so it leaves no gap.
    if (seq) {
        packet->named_payload = new PyDict();
        packet->named_payload->SetItemString("sn", new PyInt(static_cast<int32_t>(mNextNotifySequence++)));
    }
    sLog.Log(kLabel, "Sending notify of type %s with ID type %s", dest.service.c_str(), dest.bcast_idtype.c_str());
    if (is_log_enabled(CLIENT__NOTIFY_REP)) {
        PyLogDumpVisitor dumper(CLIENT__NOTIFY_REP, CLIENT__NOTIFY_REP);
        packet->Dump(CLIENT__NOTIFY_REP, dumper);
    }
    FastQueuePacket(&packet);
}

// The text is sent as one named argument of the message, and the key has to match the message
// type: "error" for CustomError, "msg" for ServerMessage, "notify" for CustomNotify.
void Client::_SendRemoteMessage(const char* msgType, const char* key, const std::string& text)
{
    Notify_OnRemoteMessage message;
    message.msgType = msgType;
    message.args[key] = new PyString(text);
    PyTuple* payload = message.Encode();
    SendNotification("OnRemoteMessage", "charid", &payload, true);
}

void Client::SendErrorMsg(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = Format(fmt, ap);
    va_end(ap);
    sLog.Error(kLabel, "Sending Error Message to %s:", GetName());
    // The finished text is logged through "%s", so that a percent sign in it is not read as a
    // format.
    QLOG(CLIENT__ERROR, "%s", text.c_str());
    _SendRemoteMessage("CustomError", "error", text);
}

void Client::SendInfoModalMsg(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = Format(fmt, ap);
    va_end(ap);
    sLog.Log(kLabel, "Info Modal to %s:", GetName());
    QLOG(CLIENT__MESSAGE, "%s", text.c_str());
    _SendRemoteMessage("ServerMessage", "msg", text);
}

void Client::SendNotifyMsg(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = Format(fmt, ap);
    va_end(ap);
    sLog.Log(kLabel, "Notify to %s:", GetName());
    QLOG(CLIENT__MESSAGE, "%s", text.c_str());
    _SendRemoteMessage("CustomNotify", "notify", text);
}

void Client::BanClient()
{
    SendNotifyMsg("%s", "You have been banned from this server and will be disconnected shortly.  You will no longer "
                        "be able to log in");
    mServices.serviceDB().SetAccountBanStatus(GetAccountID(), true);
}

bool Client::SendMailToSelf(const char* subject, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string body;
    const int length = FormatStringVA(body, fmt, ap);
    va_end(ap);
    // A negative length means that the text could not be formed; nothing is sent then, and the
    // caller learns it from the result.
    if (length < 0) {
        sLog.Error(kLabel, "%s: Mail to self '%s' not sent: its body is too long", GetName(), subject);
        return false;
    }
    return _SendMailToSelf(subject, body);
}

/************************************************************************/
/* Destiny                                                              */
/************************************************************************/
void Client::QueueDestinyUpdate(PyTuple** update)
{
    // The stamp is taken when the update is queued, not when it is sent, so updates from different
    // ticks keep their own stamps within one message.
    DoDestinyAction action;
    action.update_id = static_cast<int32_t>(DestinyTick::GetStamp());
    action.update = *update;
    *update = nullptr;
    mDestinyUpdateQueue->AddItem(action.Encode());
    EntityList::get()->ServeNextPass(this);
}

void Client::QueueDestinyEvent(PyTuple** event)
{
    mDestinyEventQueue->AddItem(*event);
    *event = nullptr;
    // Asks for this client to be served in the next pass, where ProcessDestinyUpdates sends the
    // queue. Unlike an update, an event is queued without a stamp.
    EntityList::get()->ServeNextPass(this);
}

// Sends what is queued as a single notification. Two updates and three events make one
// DoDestinyUpdate with the events inside; three events alone make one OnMultiEvent; with both
// queues empty nothing is sent. The queues start afresh after either message, even if
// _SendNotification dropped it because the handshake is not done.
void Client::ProcessDestinyUpdates()
{
    if (!mDestinyUpdateQueue->empty()) {
        // The events travel inside the update.
        DoDestinyUpdateMain update;
        // The message holds a reference of its own to each list, while the member keeps its
        // reference until the queues are replaced below.
        PyIncRef(mDestinyUpdateQueue);
        update.updates = mDestinyUpdateQueue;
        update.waitForBubble = false;
        PyIncRef(mDestinyEventQueue);
        update.events = mDestinyEventQueue;
        if (is_log_enabled(DESTINY__UPDATES))
            update.Dump(DESTINY__UPDATES, "    ");
        PyTuple* payload = update.Encode();
        SendNotification("DoDestinyUpdate", "clientID", &payload, true);
    } else if (!mDestinyEventQueue->empty()) {
        Notify_OnMultiEvent multi;
        PyIncRef(mDestinyEventQueue);
        multi.events = mDestinyEventQueue;
        if (is_log_enabled(DESTINY__UPDATES))
            multi.Dump(DESTINY__UPDATES, "    ");
        PyTuple* payload = multi.Encode();
        SendNotification("OnMultiEvent", "charid", &payload, true);
    } else {
        return;
    }
    // Fresh queues: what was sent keeps its own lists.
    PyDecRef(mDestinyUpdateQueue);
    mDestinyUpdateQueue = new PyList();
    PyDecRef(mDestinyEventQueue);
    mDestinyEventQueue = new PyList();
}

/************************************************************************/
/* Handshake                                                            */
/************************************************************************/
void Client::_GetVersion(VersionExchangeServer& version) { FillServerVersion(version, _GetUserCount()); }

uint32_t Client::_GetUserCount() { return EntityList::get()->GetClientCount(); }

uint32_t Client::_GetQueuePosition() { return 1; }

bool Client::_VerifyVersion(VersionExchangeClient& version) { return VerifyClientVersion(GetAddress(), version); }

bool Client::_VerifyVIPKey(const std::string& vipKey) { return true; }

bool Client::_VerifyCrypto(CryptoRequestPacket& cr) { return VerifyCryptoRequest(GetAddress(), cr, *mNet); }

// True means that the login was checked and accepted on the spot. False covers both a refusal and
// a login still undecided; in the second case mPendingLogin is set and _RunPendingLogin finishes
// the work.
bool Client::_VerifyLogin(CryptoChallengePacket& ccp)
{
    const LoginThrottle::Verdict verdict = LoginThrottle::get()->Admit(ccp.user_name, GetRemoteIP(), GetMSClock());
    // The client is given the same reason as for a wrong password, and no check is started.
    if (verdict.refuse) {
        // Logged once, when the lockout began.
        PyRep* refusal = new GPSTransportClosed(AccountLogin::kLoginAuthFailed);
        mNet->QueueRep(refusal);
        PyDecRef(refusal);
        return false;
    }
    // Checked when due, off the main loop; the client's messages wait for the answer.
    mPendingLogin.reset(new PendingLogin{ccp.user_name, ccp.user_password_hash, ccp.user_languageid,
                                         static_cast<int32_t>(static_cast<uint32_t>(GetMSClock()) + verdict.delay),
                                         nullptr});
    // Without a delay the check starts right away; otherwise it stays null until _RunPendingLogin
    // finds the login due.
    if (verdict.delay == 0)
        mPendingLogin->check = LoginWorker::get()->CheckLogin(ccp.user_name, ccp.user_password_hash);
    // The check may already be answered when CheckLogin returns, and then no input has to be held.
    if (mPendingLogin->check && mPendingLogin->check->Done())
        return _TakeLoginAnswer();
    // Undone by _RunPendingLogin once the answer is in.
    HoldInput(true);
    return false;
}

// True means that packets may be taken: no login is waiting, or one has just been settled,
// whichever way it went. False means that the login is not yet due or its check is still running.
bool Client::_RunPendingLogin()
{
    if (!mPendingLogin)
        return true;
    PendingLogin& pending = *mPendingLogin;
    if (!pending.check) {
        // The difference is read as signed so that the comparison survives a wrap of the 32-bit
        // clock. At 4294967000 a delay of 500 makes the login due at 204; at 4294967200 the
        // difference is -300 and it waits, at 204 it is 0 and the check starts. This holds for
        // delays below 2^31 ms.
        if (static_cast<int32_t>(static_cast<uint32_t>(GetMSClock()) - static_cast<uint32_t>(pending.due)) < 0)
            return false;
        pending.check = LoginWorker::get()->CheckLogin(pending.name, pending.passwordHash);
    }
    if (!pending.check->Done())
        return false;
    HoldInput(false);
    // LoginAccepted is called only on this path. When the answer is there at once, the result of
    // _VerifyLogin tells its caller the same.
    if (_TakeLoginAnswer())
        LoginAccepted();
    return true;
}

bool Client::_TakeLoginAnswer()
{
    // Moving the login out clears mPendingLogin, so no later pass or EndSession treats the
    // answered check as still out. The local owner keeps the check alive until the method returns.
    const std::unique_ptr<PendingLogin> pending(std::move(mPendingLogin));
    const LoginCheck& check = *pending->check;
    const LoginContext context{*mNet, _GetUserCount(), _GetQueuePosition(), QAXServerConfig::get()->ImageServerURL(),
                               [this](uint32_t accountID, uint64_t ticket) {
                                   EntityList::get()->TakeAccountSession(accountID, ticket, this);
                               }};
    if (!AnswerLogin(context, check)) {
        // Counts the failure against both the name and the address. A lockout value of 0 means
        // that none began; if one began for the address, only that is logged.
        const LoginThrottle::Lockout lockout = LoginThrottle::get()->Failed(check.name, GetRemoteIP(), GetMSClock());
        if (lockout.ofAddress != 0)
            sLog.Warning(kLabel, "%s: Too many failed logins from this address (the last for '%s'); its logins are refused for %u ms.",
                         GetAddress().c_str(), LogClientText(check.name).c_str(), lockout.ofAddress);
        else if (lockout.ofName != 0)
            sLog.Warning(kLabel, "%s: Too many failed logins from this address for '%s'; its logins of that account are refused for %u ms.",
                         GetAddress().c_str(), LogClientText(check.name).c_str(), lockout.ofName);
        return false;
    }
    LoginThrottle::get()->Succeeded(check.name, GetRemoteIP());
    // EndSession hands this ticket back, which decides whether the account goes offline with this
    // session.
    mLoginTicket = check.ticket;
    // Keeps the check alive for _VerifyFuncResult, which needs the live updates read along with
    // it.
    mAcceptedLogin = pending->check;
    // These values are only stored here. The client is told of them by _VerifyFuncResult, after
    // the handshake has been acknowledged.
    mSessionValues.SetString("address", GetAddress());
    mSessionValues.SetString("languageID", pending->languageID);
    mSessionValues.SetInt("userType", 1);
    mSessionValues.SetInt("userid", static_cast<int32_t>(check.account.accountID));
    mSessionValues.SetLong("role", static_cast<int64_t>(check.account.role));
    return true;
}

bool Client::_VerifyFuncResult(CryptoHandshakeResult& result)
{
    // The live updates the login's check read.
    PyList* updates = mAcceptedLogin && mAcceptedLogin->liveUpdatesRead
                          ? LiveUpdateDB::BuildUpdates(mAcceptedLogin->liveUpdates)
                          : nullptr;
    // The update list has been built by now, so the check is no longer needed and is not kept for
    // the rest of the session.
    mAcceptedLogin.reset();
    // The acknowledgement has to be queued before the session change, which is the first to carry
    // the values set at login. The update list is null if the check read none.
    SendHandshakeAck(*mNet, updates, GetLanguageID(), GetAccountID(), static_cast<uint64_t>(GetAccountRole()),
                     mSessionValues.GetCurrentString("address"));
    _CheckSessionChange();
    return true;
}
