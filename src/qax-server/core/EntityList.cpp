/*
 * Owns the connected clients and the booted systems and drives both from Process. Connections
 * report activity by pushing a client's serial into a locked queue, and each pass serves the
 * reported clients, those asked for by ServeNextPass and, at intervals, everyone. The client list,
 * the serial index and the account index must stay in step, so a client leaves all three before
 * _Destroy deletes it. Serial 0 marks a client that is not in the list. The fan-out methods
 * consume the payload they are given and leave the caller's pointer null.
 */
#include "qax-server/core/EntityList.h"

#include <algorithm>

#include "common/log/LogNew.h"
#include "common/platform/Platform.h"
#include "qax-common/python/PyPacket.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/DestinyTick.h"

namespace {

const char* const kLabel = "Entity List";

PyAddress BroadcastAddress(const char* notifyType, const char* idType)
{
    PyAddress dest;
    dest.type = PyAddress::Broadcast;
    dest.service = notifyType;
    dest.bcast_idtype = idType;
    return dest;
}

// A session value that was never set reads 0, which names no character,
// account, ship or place: 0 never matches.
bool Is(uint32_t value, uint32_t id) { return id != 0 && value == id; }
bool In(const std::set<uint32_t>& ids, uint32_t value) { return value != 0 && ids.count(value) != 0; }
// A session that has ended waits only to be deleted.
bool Live(const Client* client) { return !client->IsSessionEnded(); }

}  // namespace

EntityList::EntityList()
    : mServices(nullptr), mNextSerial(0), mReady(std::make_shared<ReadyQueue>()), mLastSweep(0), mSwept(false),
      mBootSystem(nullptr)
{
}

EntityList::~EntityList()
{
    for (Client* client : mClients)
        delete client;
    mClients.clear();
    mByAccount.clear();
    DeleteSystems();
}

// Returns null when no boot function or services are set, or when booting fails. A failure is not
// remembered, so the next call tries again.
SpaceSystem* EntityList::FindOrBootSystem(uint32_t systemID)
{
    auto it = mSystems.find(systemID);
    if (it != mSystems.end())
        return it->second;
    if (mBootSystem == nullptr || mServices == nullptr)
        return nullptr;
    sLog.Log(kLabel, "Booting system %u", systemID);
    SpaceSystem* system = mBootSystem(systemID, *mServices);
    if (system != nullptr)
        mSystems[systemID] = system;
    return system;
}

void EntityList::DeleteSystems()
{
    for (auto& entry : mSystems)
        delete entry.second;
    mSystems.clear();
}

// Takes over the client and clears the caller's pointer. Serials start at 1 and are not reused, so
// an old serial can never lead to a newer client.
void EntityList::Add(Client** client)
{
    if (client == nullptr || *client == nullptr)
        return;
    Client* c = *client;
    *client = nullptr;
    c->mSerial = ++mNextSerial;
    // The index stores list iterators, which stay valid while other clients come and go, so a
    // client can be found and erased without a walk through the list.
    mBySerial[c->mSerial] = mClients.insert(mClients.end(), c);
    // The handler may outlive the list: it holds the queue, not the list.
    std::shared_ptr<ReadyQueue> ready = mReady;
    const uint64_t serial = c->mSerial;
    // The handler only appends a number under the lock. It touches neither the client nor the
    // list, so it can run on another thread even after the client is gone.
    c->mNet->SetActivityHandler([ready, serial] {
        std::lock_guard<std::mutex> lock(ready->mutex);
        ready->serials.push_back(serial);
    });
    // Activity from before the handler was set would go unreported, so a new client is served once
    // in any case.
    mNextPass.push_back(serial);
}

void EntityList::ServeNextPass(const Client* client)
{
    // A client not yet added, or already being torn down, has serial 0 and is ignored. Asking
    // twice does no harm, since Process serves each serial once.
    if (client->mSerial != 0)
        mNextPass.push_back(client->mSerial);
}

void EntityList::_Destroy(Client* client)
{
    sLog.Log(kLabel, "Destroying client for account %u", client->GetAccountID());
    delete client;
}

// Returns false when the client is finished and has been deleted. The iterator and any pointer to
// that client are then invalid.
bool EntityList::_Serve(std::list<Client*>::iterator it)
{
    Client* client = *it;
    if (client->ProcessNet()) {
        if (client->WantsNextPass())
            mNextPass.push_back(client->mSerial);
        return true;
    }
    // Out of the list first: its teardown may look for other clients.
    mBySerial.erase(client->mSerial);
    _ForgetAccount(client);
    mClients.erase(it);
    // With the serial at 0, a ServeNextPass or TakeAccountSession call made during teardown cannot
    // enter the dying client again.
    client->mSerial = 0;
    _Destroy(client);
    return false;
}

void EntityList::Process()
{
    // Taken before anyone is served: what the workers report from now on is
    // for the next pass.
    std::vector<uint64_t> serials;
    {
        std::lock_guard<std::mutex> lock(mReady->mutex);
        serials.swap(mReady->serials);
    }
    serials.insert(serials.end(), mNextPass.begin(), mNextPass.end());
    // Emptied before serving, because _Serve adds the clients that want another pass to this same
    // vector.
    mNextPass.clear();

    const uint32_t now = Platform::GetTickCount();
    // The first pass always sweeps. The unsigned subtraction also holds when the tick count wraps:
    // now 10 and mLastSweep 4294967290 give 16 elapsed. A sweep visits every client, so the
    // collected serials are not needed in it.
    if (!mSwept || now - mLastSweep >= kSweepInterval) {
        mSwept = true;
        mLastSweep = now;
        for (auto it = mClients.begin(); it != mClients.end();) {
            // The next position is taken first because _Serve may erase the current one.
            auto next = std::next(it);
            _Serve(it);
            it = next;
        }
    } else {
        // In the order of arrival, each once; a serial of a client gone is passed over.
        std::sort(serials.begin(), serials.end());
        // Reported serials 5, 3, 5 and a requested 3 sort to 3, 3, 5, 5 and leave 3, 5.
        serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
        for (uint64_t serial : serials) {
            auto found = mBySerial.find(serial);
            if (found != mBySerial.end())
                _Serve(found->second);
        }
    }

    // Every client is served before the systems move; each system moves in
    // the tick, then does its per-pass work, before the next one.
    const bool tick = DestinyTick::IsDue();
    auto sys = mSystems.begin();
    while (sys != mSystems.end()) {
        if (tick)
            sys->second->ProcessDestiny();
        // A system whose Process returns false is finished: it is deleted and erased here, and the
        // loop goes on from the iterator that erase returns.
        if (sys->second->Process()) {
            ++sys;
            continue;
        }
        sLog.Log(kLabel, "Destroying system");
        delete sys->second;
        sys = mSystems.erase(sys);
    }
    // The stamp goes up after the last system has moved, so all of them move under the same stamp.
    if (tick)
        DestinyTick::Advance();
}

void EntityList::DeleteClients()
{
    // Takes the front client anew each round instead of holding an iterator, so a teardown that
    // changes the list does not upset the loop.
    while (!mClients.empty()) {
        Client* client = mClients.front();
        mClients.pop_front();
        mBySerial.erase(client->mSerial);
        _ForgetAccount(client);
        client->mSerial = 0;
        _Destroy(client);
    }
}

/************************************************************************/
/* Finders                                                              */
/************************************************************************/
Client* EntityList::FindCharacter(uint32_t charID) const
{
    // Walks the clients in the order they were added, so the earliest live match wins if two
    // sessions carry the same character.
    for (Client* client : mClients)
        if (Live(client) && Is(client->GetCharacterID(), charID))
            return client;
    return nullptr;
}

Client* EntityList::FindByShip(uint32_t shipID) const
{
    for (Client* client : mClients)
        if (Live(client) && Is(client->GetShipID(), shipID))
            return client;
    return nullptr;
}

// Knows only clients that went through TakeAccountSession. An account whose session has ended
// reads as absent even before that client is deleted.
Client* EntityList::FindAccount(uint32_t accountID) const
{
    auto it = mByAccount.find(accountID);
    return it != mByAccount.end() && Live(it->second.client) ? it->second.client : nullptr;
}

// Lets a caller keep a serial instead of a pointer: once the client has ended or gone, the result
// is null.
Client* EntityList::FindBySerial(uint64_t serial) const
{
    auto found = mBySerial.find(serial);
    return found != mBySerial.end() && Live(*found->second) ? *found->second : nullptr;
}

// Leaves one live session per account, the one with the higher ticket. If ticket 12 holds the
// account and 9 arrives late, the arriving client is ended and 12 stays; if 15 arrives, the holder
// is ended and replaced. On equal tickets the arriving client wins.
void EntityList::TakeAccountSession(uint32_t accountID, uint64_t ticket, Client* client)
{
    auto it = mByAccount.find(accountID);
    if (it != mByAccount.end() && it->second.client != client && Live(it->second.client)) {
        // Two answers taken out of their order: the newer login keeps the account.
        const bool newer = it->second.ticket > ticket;
        Client* older = newer ? client : it->second.client;
        sLog.Log(kLabel, "Account %u logged in again: ending its older session", accountID);
        older->EndSession();
        // Gone at the next pass, without waiting for its connection's news.
        ServeNextPass(older);
        if (newer)
            return;
    }
    // Only listed clients are recorded, since removal from the list is what clears this entry.
    // Another client would leave a dangling pointer behind.
    if (client->mSerial != 0)
        mByAccount[accountID] = AccountSession{client, ticket};
}

void EntityList::_ForgetAccount(const Client* client)
{
    // The lookup uses the client's own account ID, so TakeAccountSession must be given that same
    // ID or the entry would outlive the client.
    auto it = mByAccount.find(client->GetAccountID());
    // A newer login may hold the account by now, and its entry must survive the removal of the
    // older client.
    if (it != mByAccount.end() && it->second.client == client)
        mByAccount.erase(it);
}

Client* EntityList::FindCharacterByName(const char* name) const
{
    for (Client* client : mClients)
        if (Live(client) && client->GetCharacterID() != 0 && client->GetCharacterName() == name)
            return client;
    return nullptr;
}

// Appends to the vector without clearing it, as the other collecting finders do, so results of
// several calls can be gathered.
void EntityList::FindByStation(uint32_t stationID, std::vector<Client*>& into) const
{
    for (Client* client : mClients)
        if (Live(client) && Is(client->GetStationID(), stationID))
            into.push_back(client);
}

void EntityList::FindByRegion(uint32_t regionID, std::vector<Client*>& into) const
{
    for (Client* client : mClients)
        if (Live(client) && Is(client->GetRegionID(), regionID))
            into.push_back(client);
}

void EntityList::GetClients(const std::set<uint32_t>& charIDs, std::vector<Client*>& into) const
{
    for (Client* client : mClients)
        if (Live(client) && In(charIDs, client->GetCharacterID()))
            into.push_back(client);
}

/************************************************************************/
/* Fan-out                                                              */
/************************************************************************/
void EntityList::Broadcast(const char* notifyType, const char* idType, PyTuple** payload)
{
    QAXNotificationStream noti;
    noti.remoteObject = 1;
    // The reference moves into the notification, which is then passed unchanged to every client.
    noti.args = *payload;
    *payload = nullptr;
    BroadcastAddressed(BroadcastAddress(notifyType, idType), noti);
}

void EntityList::BroadcastAddressed(const PyAddress& dest, const QAXNotificationStream& noti)
{
    for (Client* client : mClients)
        client->_SendNotification(dest, noti, true);
}

void EntityList::MulticastAddressed(const std::set<uint32_t>& charIDs, const PyAddress& dest,
                                    const QAXNotificationStream& noti)
{
    for (Client* client : mClients)
        if (In(charIDs, client->GetCharacterID()))
            client->_SendNotification(dest, noti, true);
}

// Gives each recipient its own copy, because SendNotification takes over the tuple it is handed.
// The original is released at the end, even when there were no recipients.
void EntityList::_SendCopies(const std::vector<Client*>& recipients, const char* notifyType, const char* idType,
                             PyTuple** payload, bool seq)
{
    if (*payload == nullptr)
        return;
    for (Client* client : recipients) {
        PyTuple* copy = new PyTuple(**payload);
        client->SendNotification(notifyType, idType, &copy, seq);
    }
    PyDecRef(*payload);
    *payload = nullptr;
}

// Only the location and corporation scopes filter; with any other scope the id is ignored and
// everyone is a recipient. An id of 0 under those two scopes matches nobody.
void EntityList::BroadcastScoped(const char* notifyType, const char* idType, PyTuple** payload, uint32_t scope,
                                 uint32_t id, bool seq)
{
    std::vector<Client*> recipients;
    for (Client* client : mClients) {
        if (scope == ScopeLocation && !Is(client->GetLocationID(), id))
            continue;
        if (scope == ScopeCorporation && !Is(client->GetCorporationID(), id))
            continue;
        recipients.push_back(client);
    }
    _SendCopies(recipients, notifyType, idType, payload, seq);
}

void EntityList::Multicast(const char* notifyType, const char* idType, PyTuple** payload,
                           const MulticastTarget& target, bool seq)
{
    std::vector<Client*> recipients;
    if (!target.characters.empty() || !target.locations.empty() || !target.corporations.empty()) {
        for (Client* client : mClients) {
            // The three sets are joined by "or" in a single test, so a client that matches several
            // of them is still notified once.
            if (In(target.characters, client->GetCharacterID()) || In(target.locations, client->GetLocationID()) ||
                In(target.corporations, client->GetCorporationID()))
                recipients.push_back(client);
        }
    }
    // Called for an empty list as well, since this is where the payload is released.
    _SendCopies(recipients, notifyType, idType, payload, seq);
}

void EntityList::MulticastToCharacters(const std::set<uint32_t>& charIDs, const char* notifyType,
                                       const char* idType, PyTuple** payload, bool seq)
{
    std::vector<Client*> recipients;
    GetClients(charIDs, recipients);
    if (recipients.empty()) {
        // Nobody online: the notification goes with nobody.
        PyDecRef(*payload);
        *payload = nullptr;
        return;
    }
    // All but the last share the tuple with a reference of their own; the last
    // takes the caller's.
    for (size_t i = 0; i + 1 < recipients.size(); ++i) {
        // A separate pointer, so that whatever SendNotification does to it leaves the caller's
        // intact for the later recipients. With three recipients the loop serves the first two on
        // added references and the third uses up the original one.
        PyTuple* shared = *payload;
        PyIncRef(shared);
        recipients[i]->SendNotification(notifyType, idType, &shared, seq);
    }
    recipients.back()->SendNotification(notifyType, idType, payload, seq);
}

void EntityList::Unicast(uint32_t charID, const char* notifyType, const char* idType, PyTuple** payload, bool seq)
{
    // A charID of 0 or one that is not online reaches nobody, and the payload is released all the
    // same.
    MulticastToCharacters(std::set<uint32_t>{charID}, notifyType, idType, payload, seq);
}
