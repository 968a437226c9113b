#ifndef QAX_QAXSERVER_CORE_CLIENT_H
#define QAX_QAXSERVER_CORE_CLIENT_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"
#include "qax-common/network/QAXClientSession.h"
#include "qax-common/network/QAXPacketDispatcher.h"
#include "qax-server/core/ClientSession.h"
#include "qax-server/core/PyCallable.h"
#include "vektal/VkTypes.h"

struct LoginCheck;

class Character;
class CorpMemberInfo;
class EntityList;
class DestinyManager;
class ModuleManager;
class LSCChannel;
class DynamicSystemEntity;
class InventoryItem;
class PyServiceMgr;
class Ship;
class SystemManager;

// The kind of a location id.
inline bool IsStationID(uint32_t id) { return id >= 60000000 && id <= 63999999; }
inline bool IsSolarSystemID(uint32_t id) { return id >= 30000000 && id <= 39999999; }
// A corporation a player founded (the ids below the alliances').
inline bool IsPlayerCorporationID(uint32_t id) { return id >= 98000000 && id <= 98999999; }

// One connected player: the session that takes its connection through the
// handshake and the login, the receiver of its decoded packets, and the caller
// behind every remote call it makes. The main loop makes one per connection and
// hands it to the EntityList, which runs ProcessNet on every pass and deletes
// the client once that answers false. Main thread only.
//
// This is the core's half: the network side and the session values. The game
// side (the selected character, its wallet, and later its ship, its place in
// space and its modules) is declared here as virtual operations, so that every
// area reaches it through the Client it is called by, and implemented by the
// game's client class, Player ("qax-server/player/Player.h"), which the main
// loop makes. The core never includes an area's header.
class Client : public QAXClientSession, public QAXPacketDispatcher, public PyCaller
{
public:
    // The exception type of every error reply: a wrapped exception.
    static const int32_t kWrappedException = 2;

    // Takes *connection over (nulls it) and starts the handshake.
    Client(PyServiceMgr& services, QAXTCPConnection** connection);
    // Marks the account offline (when this is its newest login) and releases
    // every object bound for this client. The game side has left already.
    ~Client() override;

    PyServiceMgr& services() const { return mServices; }

    // Time of a pass after which a client's messages wait for the next one.
    static constexpr std::chrono::milliseconds kPassTimeShare{2};

    // One pass: the ping timer, the waiting packets (at most
    // net.maxMessagesPerPass, and none more once they took kPassTimeShare),
    // the destiny flush. False once the connection is gone.
    bool ProcessNet();
    // The client has more to do at once: messages left over, a put-off login
    // that waits, destiny updates queued. The entity list serves it next pass.
    bool WantsNextPass() const;

    // The character's name, or "(null)" without a character (Player names it).
    const char* GetName() const override { return "(null)"; }
    Client* CastToClient() override { return this; }

    // Session values; 0 or "" while unset.
    uint32_t GetAccountID() const { return _SessionUInt("userid"); }
    int64_t GetAccountRole() const { return mSessionValues.GetCurrentLong("role"); }
    std::string GetLanguageID() const { return mSessionValues.GetCurrentString("languageID"); }
    uint32_t GetCharacterID() const { return _SessionUInt("charid"); }
    std::string GetCharacterName() const { return mSessionValues.GetCurrentString("charname"); }
    uint32_t GetCorporationID() const { return _SessionUInt("corpid"); }
    int64_t GetCorpRole() const { return mSessionValues.GetCurrentLong("corprole"); }
    uint32_t GetLocationID() const { return _SessionUInt("locationid"); }
    uint32_t GetStationID() const { return _SessionUInt("stationid"); }
    uint32_t GetSystemID() const { return _SessionUInt("solarsystemid2"); }
    uint32_t GetConstellationID() const { return _SessionUInt("constellationid"); }
    uint32_t GetRegionID() const { return _SessionUInt("regionid"); }
    uint32_t GetShipID() const { return _SessionUInt("shipid"); }
    // Out of every station: in space, or no character yet.
    bool IsInSpace() const { return GetStationID() == 0; }
    // The value reaches the game client with the next session change: after a
    // call, before the call's reply.
    void SetSessionInt(const char* name, int32_t value) { mSessionValues.SetInt(name, value); }

    /* The game side, implemented by Player. Without a character every one of
       these answers empty, 0 or false. */

    // The selected character, or empty before selection.
    virtual RefPtr<Character> GetChar() const = 0;
    // What the wallet side reads of the character.
    virtual double GetBalance() const = 0;
    virtual double GetBounty() const = 0;
    virtual double GetSecurityRating() const = 0;
    // Adds to the character's security rating (no bound; saved with the character).
    virtual void AddSecurityRating(double delta) = 0;
    virtual uint32_t GetAllianceID() const = 0;
    // Stores the end of training of the character's skill in training (a file time; 0
    // when none trains or without a character), by which the process step finishes it.
    virtual void UpdateSkillTraining() = 0;
    virtual int64_t GetSkillTrainingEnd() const = 0;
    virtual uint32_t GetWarFactionID() const = 0;
    // Changes the character's wallet by amount and tells the game client the new balance
    // ("OnAccountChange", account key "cash"). False, and nothing sent, without a
    // character or when the balance would become negative.
    virtual bool AddBalance(double amount) = 0;
    // The movement engine of the client's ship while it is in space, else null.
    virtual DestinyManager* Destiny() const = 0;
    // Moves one item for this client, with notification; logged when it does not load.
    virtual void MoveItem(uint32_t itemID, uint32_t location, uint32_t flag) = 0;
    // The character joins the corporation with the role masks and headquarters of corp,
    // whose rows the caller writes in the open transaction (a rollback puts the character
    // back). Once that stands the session follows and the game client is told. False
    // without a character or when the character cannot be saved.
    virtual bool JoinCorporationUpdate(uint32_t corporationID, const CorpMemberInfo& corp) = 0;

    /* Chat. */
    // The chat channels the character is in (not owned): the channels add and
    // remove themselves as the character joins and leaves.
    void ChannelJoined(LSCChannel* channel) { mChannels.insert(channel); }
    void ChannelLeft(LSCChannel* channel) { mChannels.erase(channel); }
    const std::set<LSCChannel*>& GetChannels() const { return mChannels; }
    // The chat translator flag (switched by a GM command); off for a new client.
    bool IsMuffloTranslatorEnabled() const { return mMuffloTranslator; }
    void EnableMuffloTranslator() { mMuffloTranslator = true; }
    void DisableMuffloTranslator() { mMuffloTranslator = false; }
    // Mails a printf-style body from the character to itself. A body the
    // formatter cannot hold, or a mail the mail service refuses, is logged and not sent:
    // false.
    bool SendMailToSelf(const char* subject, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Binds one of the account's characters (the caller checked the account): the
    // session follows the character, which boards its ship and enters its solar
    // system. False when the character or its ship does not load or the system does
    // not boot.
    virtual bool SelectCharacter(uint32_t characterID) = 0;
    // The boarded ship, or empty.
    virtual RefPtr<Ship> GetShip() const = 0;
    // The solar system the client is registered with (docked or in space), or null.
    virtual SystemManager* System() const = 0;
    // The client as the entity of its ship in its solar system.
    virtual DynamicSystemEntity* AsEntity() = 0;
    // Character and ship go to a station or into a solar system at point (within the
    // current location: the ship moves there); the session change follows.
    virtual void MoveToLocation(uint32_t locationID, const GPoint& point) = 0;
    // Within the solar system, in space: the ship halts and stands at point (updates sent).
    virtual void MoveToPosition(const GPoint& point) = 0;
    // The character boards an assembled ship (the session's "shipid" follows); an
    // unassembled one is refused with a message to the player.
    virtual void BoardShip(const RefPtr<Ship>& ship) = 0;
    // Starts a warp unless a jump is pending.
    virtual void WarpTo(const GPoint& point, double distance) = 0;
    // Jumps out through fromGate; 5 s later the ship arrives near toGate. Ignored while
    // another jump is pending.
    virtual void StargateJump(uint32_t fromGate, uint32_t toGate) = 0;
    // A jump waits to be carried out.
    virtual bool IsMovePending() const = 0;
    // Puts a drone of the drone bay into space next to the ship; false when not in space.
    virtual bool LaunchDrone(const RefPtr<InventoryItem>& drone) = 0;
    // Tells every client that the character left its station.
    virtual void OnCharNoLongerInStation() = 0;
    // Stores the ship's position in space.
    virtual void SavePosition() = 0;
    // The modules fitted to the ship the client flies.
    virtual ModuleManager* GetModuleManager() = 0;
    // Loads charge into the module fitted in flag (11 to 35); the module's old charge goes
    // to the cargo hold. False when nothing moved.
    virtual bool ReplaceCharge(uint32_t flag, const RefPtr<InventoryItem>& charge) = 0;

    // Docking and undocking state: the station of the last dock request; the flag the
    // undock sets, which turns the first stop in space into an alignment to the point.
    void SetDockStationID(uint32_t stationID) { mDockStationID = stationID; }
    uint32_t GetDockStationID() const { return mDockStationID; }
    void SetJustUndocking(bool undocking) { mJustUndocking = undocking; }
    bool IsJustUndocking() const { return mJustUndocking; }
    void SetUndockAlignToPoint(const GPoint& point) { mUndockAlignToPoint = point; }
    const GPoint& GetUndockAlignToPoint() const { return mUndockAlignToPoint; }

    // Closes the connection; the entity list deletes the client on its next pass.
    void DisconnectClient() { CloseConnection(); }
    // Tells the player of the ban and bans the account; the connection stays open.
    void BanClient();
    // Ends the session at once, as a newer login of its account does: the game side
    // saves and leaves (_OnSessionEnd), the account's login ends and the connection
    // closes. The client stays listed until the entity list deletes it, but no finder
    // answers it any more. Once only; the teardown ends a session still open.
    void EndSession();
    bool IsSessionEnded() const { return mSessionEnded; }

    // A call answered later: the client (by its entity list serial) and the call.
    struct LaterAnswer {
        uint64_t serial = 0;
        PyAddress dest;
        uint64_t callID = 0;
    };
    // Inside a handler of one of this client's calls: the call is answered later, with
    // AnswerLater, and what the handler returns is dropped (it must not throw after this).
    // Outside a call (serial 0) nobody is answered.
    LaterAnswer AnswerCallLater();
    // The reply to such a call (answer taken over; null is None), while its client is there.
    static void AnswerLater(const EntityList& clients, const LaterAnswer& call, PyRep* answer);

    // Notifies this player: takes *payload (the notification's arguments) over and
    // nulls it. A sequenced notification carries the next "sn" of this client.
    void SendNotification(const char* notifyType, const char* idType, PyTuple** payload, bool seq = true);

    // "OnRemoteMessage" texts shown to the player, printf-style.
    void SendErrorMsg(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void SendInfoModalMsg(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void SendNotifyMsg(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Both take over *tuple and null it; the queues leave at the end of the pass.
    void QueueDestinyUpdate(PyTuple** update);
    void QueueDestinyEvent(PyTuple** event);
    // Sends the queued updates as "DoDestinyUpdate" (events inside), or the
    // events alone as "OnMultiEvent", and empties both queues.
    void ProcessDestinyUpdates();

protected:
    // The game side of the session's end (the player saves and leaves its character).
    virtual void _OnSessionEnd() {}
    // The game side of a session change of the character's corporation, solar system,
    // constellation or region: the values are current; the game client is told next.
    virtual void _OnPlaceChange() {}

    void _GetVersion(VersionExchangeServer& version) override;
    uint32_t _GetUserCount() override;
    uint32_t _GetQueuePosition() override;
    bool _VerifyVersion(VersionExchangeClient& version) override;
    bool _VerifyVIPKey(const std::string& vipKey) override;
    bool _VerifyCrypto(CryptoRequestPacket& cr) override;
    bool _VerifyLogin(CryptoChallengePacket& ccp) override;
    bool _VerifyFuncResult(CryptoHandshakeResult& result) override;

    bool Handle_CallReq(PyPacket* packet, PyCallStream& req) override;
    bool Handle_Notify(PyPacket* packet) override;
    bool Handle_PingReq(PyPacket* packet) override;
    bool Handle_PingRsp(PyPacket* packet) override;

    // The one reply to a call request: the answer (taken over; null is None) as its
    // result, or as the error it was refused with.
    void _AnswerCall(const PyPacket& request, PyRep* answer, bool isError);
    // Takes *result over and nulls it; the reply to a call with that call id.
    void _SendCallReturn(const PyAddress& reqDest, uint64_t callID, PyRep** result, const char* channel = nullptr);
    // Takes *payload (the thrown value) over and nulls it.
    void _SendException(const PyAddress& reqDest, uint64_t callID, MachoNetMsgType inResponseTo,
                        int32_t exceptionType, PyRep** payload);
    // Sends the changed session values, if any, as a session change notification.
    void _CheckSessionChange();
    void _SendPingRequest();
    void _SendPingResponse(const PyAddress& reqDest, uint64_t callID);
    // One notification packet of a prepared stream; the stream stays the caller's,
    // who may send it to several clients.
    void _SendNotification(const PyAddress& dest, const QAXNotificationStream& noti, bool seq = true);
    // Sends one mail from the character to itself (the game side: the chat service's mail);
    // false when it is not sent.
    virtual bool _SendMailToSelf(const std::string& subject, const std::string& body) = 0;

    PyServiceMgr& mServices;
    Timer mPingTimer;
    ClientSessionValues mSessionValues;
    // Owned.
    PyList* mDestinyEventQueue;
    PyList* mDestinyUpdateQueue;
    uint32_t mNextNotifySequence;
    // The login's ticket: the teardown marks the account offline only while its
    // login is the account's newest.
    uint64_t mLoginTicket;
    // Fires when the handshake has taken too long (net.handshakeTimeout).
    Timer mHandshakeTimer;
    uint32_t mMaxMessagesPerPass;
    // A login waiting for its answer: checked when due (the throttle may put it off),
    // by the LoginWorker; until its answer is taken the client's further messages wait.
    struct PendingLogin {
        std::string name;
        std::string passwordHash;
        std::string languageID;
        int32_t due;
        // Null until the check is asked for.
        std::shared_ptr<LoginCheck> check;
    };
    std::unique_ptr<PendingLogin> mPendingLogin;
    // The accepted login's check, until the handshake's end sends its live updates.
    std::shared_ptr<LoginCheck> mAcceptedLogin;
    // The last pass ended with its message budget used up.
    bool mBudgetUsed;
    // The entity list's number for it; 0 while it is in no list.
    uint64_t mSerial;
    // The call request being handled, and whether its handler answers it later.
    const PyPacket* mCall;
    bool mAnswerLater;
    std::set<LSCChannel*> mChannels;
    bool mMuffloTranslator;
    bool mSessionEnded;
    uint32_t mDockStationID;
    bool mJustUndocking;
    GPoint mUndockAlignToPoint;

private:
    // The entity list's broadcasts send prepared streams.
    friend class EntityList;

    uint32_t _SessionUInt(const char* name) const
    {
        return static_cast<uint32_t>(mSessionValues.GetCurrentInt(name));
    }
    // Answers the pending login from its finished check and ends the wait; counts its
    // failure or success. Whether it was accepted.
    bool _TakeLoginAnswer();
    // Asks for the check of a pending login that is due and takes its answer once it has
    // come; false while a login still waits.
    bool _RunPendingLogin();
    // A "Client" address of this account with the call id.
    PyAddress _ClientAddress(uint64_t callID) const;
    // A packet from (a copy of) source to dest, with this account as the user.
    PyPacket* _NewPacket(const char* typeString, MachoNetMsgType type, const PyAddress& source,
                         const PyAddress& dest) const;
    // "OnRemoteMessage" of msgType with the one argument key = text.
    void _SendRemoteMessage(const char* msgType, const char* key, const std::string& text);
};

#endif
