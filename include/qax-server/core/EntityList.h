#ifndef QAX_QAXSERVER_ENTITYLIST_H
#define QAX_QAXSERVER_ENTITYLIST_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/utils/Singleton.h"

class Client;
class PyAddress;
class PyServiceMgr;
class PyTuple;
class QAXNotificationStream;

// Who an EntityList::Multicast reaches: the clients whose character, location
// ("locationid") or corporation ("corpid") is in the matching set.
struct MulticastTarget {
    std::set<uint32_t> characters;
    std::set<uint32_t> locations;
    std::set<uint32_t> corporations;
};

// A booted solar system as the entity list runs it (the space area's SystemManager).
class SpaceSystem
{
public:
    virtual ~SpaceSystem() {}
    // Once per destiny tick.
    virtual void ProcessDestiny() = 0;
    // On every pass; false has the entity list delete the system.
    virtual bool Process() = 0;
};

// The owner of every connected Client, in the order they arrived: the main
// loop adds each new client and runs Process once per pass, which serves the
// clients and deletes those whose connection is gone. Services use its finders
// and its fan-out of notifications to reach other players. Main thread only.
//
// A pass serves the clients with something to do: those whose connection has
// received a frame or is closing (their worker threads say so), and those that
// asked for the next pass (Client::WantsNextPass, ServeNextPass). Once every
// kSweepInterval ms it serves every client, for their timers (pings, the
// handshake's time limit). So idle clients cost the main loop nothing.
//
// It also owns the booted solar systems: one boots on the first request for it
// and stays for the rest of the run; every pass runs each system's destiny step
// (when the destiny tick is due) and its process step.
class EntityList : public Singleton<EntityList>
{
public:
    // BroadcastScoped's scope kinds; any other value reaches every client.
    enum Scope : uint32_t { ScopeLocation = 0, ScopeCorporation = 1, ScopeEveryone = 2 };

    EntityList();
    // Deletes every client still listed.
    ~EntityList();
    EntityList(const EntityList&) = delete;
    EntityList& operator=(const EntityList&) = delete;

    // The service manager registers itself here when it is made.
    void UseServices(PyServiceMgr* services) { mServices = services; }
    PyServiceMgr* services() const { return mServices; }

    // Time between two passes that serve every client, ms.
    static constexpr uint32_t kSweepInterval = 1000;

    // Boots a system: a new booted system, or null when it does not boot.
    typedef SpaceSystem* (*SystemBooter)(uint32_t systemID, PyServiceMgr& services);
    void UseSystemBooter(SystemBooter booter) { mBootSystem = booter; }
    // The booted system, booted now on the first request; null when it does not
    // boot (a later request tries again) or nothing can boot systems.
    SpaceSystem* FindOrBootSystem(uint32_t systemID);
    size_t GetSystemCount() const { return mSystems.size(); }
    // Deletes every system. The shutdown calls it after the clients, while the
    // services and the items are still there.
    void DeleteSystems();

    // Takes *client over and nulls it; a null handle or client is ignored.
    void Add(Client** client);
    // The client is served in the next pass (a client of no list is ignored).
    void ServeNextPass(const Client* client);
    // Serves every client once; a client whose connection is gone is deleted.
    // Then every system runs its destiny step (when the tick is due) and its
    // process step, and a due tick advances.
    void Process();
    // Deletes every client, as Process does with a closed one. The server's
    // shutdown calls it while the services and the database are still there.
    void DeleteClients();

    uint32_t GetClientCount() const { return static_cast<uint32_t>(mClients.size()); }

    // The first client, in arrival order, whose session value matches; or null. The
    // finders answer only live sessions: never one that has ended and waits to go.
    Client* FindCharacter(uint32_t charID) const;
    Client* FindByShip(uint32_t shipID) const;
    // The account's live session (one at most: a login takes the account over).
    Client* FindAccount(uint32_t accountID) const;
    // The client of that serial (Client::LaterAnswer), or null once it is gone.
    Client* FindBySerial(uint64_t serial) const;
    // An accepted login (its ticket) makes client the account's session and ends the
    // account's other live session (Client::EndSession); when that one's login is the
    // newer (answers taken out of their order), client's session ends instead.
    void TakeAccountSession(uint32_t accountID, uint64_t ticket, Client* client);
    // The first client whose character has exactly this name; or null.
    Client* FindCharacterByName(const char* name) const;
    // Append the matching clients in arrival order; into is not cleared.
    void FindByStation(uint32_t stationID, std::vector<Client*>& into) const;
    void FindByRegion(uint32_t regionID, std::vector<Client*>& into) const;
    void GetClients(const std::set<uint32_t>& charIDs, std::vector<Client*>& into) const;

    // Every notification below names its notify type ("OnCharNowInStation") and
    // the id type the game client picks it by ("charid", "corpid", ...).
    //
    // Every client, sequenced; takes *payload over and nulls it.
    void Broadcast(const char* notifyType, const char* idType, PyTuple** payload);
    // Every client gets the same prepared stream, sequenced; both stay the caller's.
    void BroadcastAddressed(const PyAddress& dest, const QAXNotificationStream& noti);
    // The same for the clients of the characters.
    void MulticastAddressed(const std::set<uint32_t>& charIDs, const PyAddress& dest,
                            const QAXNotificationStream& noti);
    // The clients of the scope (Scope); each gets its own copy of the payload;
    // takes *payload over and nulls it.
    void BroadcastScoped(const char* notifyType, const char* idType, PyTuple** payload, uint32_t scope,
                         uint32_t id, bool seq = true);
    // The clients that match target, each once and with its own copy of the
    // payload; takes *payload over and nulls it (also when no set is filled).
    void Multicast(const char* notifyType, const char* idType, PyTuple** payload, const MulticastTarget& target,
                   bool seq = true);
    // The clients of the characters share one payload; takes *payload over and
    // nulls it (also when none of them is online).
    void MulticastToCharacters(const std::set<uint32_t>& charIDs, const char* notifyType, const char* idType,
                               PyTuple** payload, bool seq = true);
    void Unicast(uint32_t charID, const char* notifyType, const char* idType, PyTuple** payload, bool seq = true);

protected:
    // Each gets its own copy of *payload, which is released.
    void _SendCopies(const std::vector<Client*>& recipients, const char* notifyType, const char* idType,
                     PyTuple** payload, bool seq);
    void _Destroy(Client* client);
    // ProcessNet; false when the client is gone (destroyed and out of the list).
    bool _Serve(std::list<Client*>::iterator it);

    // The serials of clients whose connections asked to be looked at; filled
    // by worker threads, so it outlives the list and has a lock of its own.
    struct ReadyQueue {
        std::mutex mutex;
        std::vector<uint64_t> serials;
    };

    // Drops client's entry in mByAccount.
    void _ForgetAccount(const Client* client);

    std::list<Client*> mClients;
    // The live session of each logged-in account, with its login's ticket.
    struct AccountSession {
        Client* client;
        uint64_t ticket;
    };
    std::unordered_map<uint32_t, AccountSession> mByAccount;
    // Not owned; null until the service manager registers.
    PyServiceMgr* mServices;
    std::unordered_map<uint64_t, std::list<Client*>::iterator> mBySerial;
    uint64_t mNextSerial;
    std::shared_ptr<ReadyQueue> mReady;
    // Serials served in the next pass.
    std::vector<uint64_t> mNextPass;
    uint32_t mLastSweep;
    bool mSwept;
    SystemBooter mBootSystem;
    // Owned, by system id.
    std::map<uint32_t, SpaceSystem*> mSystems;
};

#endif
