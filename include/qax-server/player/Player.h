#ifndef QAX_QAXSERVER_PLAYER_PLAYER_H
#define QAX_QAXSERVER_PLAYER_PLAYER_H

#include <cstdint>
#include <string>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"
#include "qax-server/core/Client.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/system/SystemEntity.h"

class Character;
class DestinyManager;

// The game's client: a Client with its game side. It binds the selected character and
// its wallet, keeps the session in step with the character's corporation and location,
// and moves character and ship between stations and solar systems. Once selected it is
// registered with the SystemManager of its solar system (docked or in space) and is the
// entity of its ship there: in space it owns the ship's movement engine and sits in a
// bubble; docked it has neither. The main loop makes one per connection; every other area
// sees it as the Client it is called by and reaches this side through the Client's
// virtual operations. Main thread only.
class Player : public Client, public DynamicSystemEntity
{
public:
    // A jump lands this long after the jump-out, ms.
    static const int32_t kJumpDelayMs = 5000;
    // And this far from the destination gate, m.
    static constexpr double kJumpArrivalRadius = 10000.0;

    // Takes *connection over (nulls it) and starts the handshake.
    Player(PyServiceMgr& services, QAXTCPConnection** connection);
    // Leaves its solar system and its chat channels, saves ship, character and skill
    // queue and marks the character offline (once: a newer login may have done it), then
    // the Client's teardown follows.
    ~Player() override;

    const char* GetName() const override;
    Client* CastToClient() override { return this; }
    const Client* CastToClient() const override { return this; }

    RefPtr<Character> GetChar() const override;
    double GetBalance() const override;
    double GetBounty() const override;
    double GetSecurityRating() const override;
    void AddSecurityRating(double delta) override;
    uint32_t GetAllianceID() const override;
    void UpdateSkillTraining() override;
    int64_t GetSkillTrainingEnd() const override { return mSkillTrainingEnd; }
    uint32_t GetWarFactionID() const override;
    bool AddBalance(double amount) override;
    DestinyManager* Destiny() const override { return m_destiny; }
    void MoveItem(uint32_t itemID, uint32_t location, uint32_t flag) override;
    bool JoinCorporationUpdate(uint32_t corporationID, const CorpMemberInfo& corp) override;

    bool SelectCharacter(uint32_t characterID) override;
    RefPtr<Ship> GetShip() const override;
    SystemManager* System() const override { return mSystem; }
    DynamicSystemEntity* AsEntity() override { return this; }
    void MoveToLocation(uint32_t locationID, const GPoint& point) override;
    void BoardShip(const RefPtr<Ship>& ship) override;
    void WarpTo(const GPoint& point, double distance) override;
    void StargateJump(uint32_t fromGate, uint32_t toGate) override;
    bool IsMovePending() const override { return mMoveState != MoveNone || mMoveTimer.Enabled(); }
    bool LaunchDrone(const RefPtr<InventoryItem>& drone) override;
    void OnCharNoLongerInStation() override;
    void SavePosition() override;
    ModuleManager* GetModuleManager() override { return &mModulesMgr; }
    bool ReplaceCharge(uint32_t flag, const RefPtr<InventoryItem>& charge) override
    {
        return mModulesMgr.SwapCharge(flag, charge);
    }

    // Within the solar system: the ship is halted and moved there (updates sent).
    void MoveToPosition(const GPoint& point) override;
    void OnCharNowInStation();

    // The entity face.
    EntityKind GetEntityKind() const override { return EntityKind::Client; }
    bool IsClient() const override { return true; }
    // The pending move, save timers, skill training, then the base step.
    void Process() override;
    void QueueDestinyUpdate(PyTuple** update) override { Client::QueueDestinyUpdate(update); }
    void QueueDestinyEvent(PyTuple** event) override { Client::QueueDestinyEvent(event); }
    uint32_t GetCorporationID() const override { return Client::GetCorporationID(); }
    PyDict* MakeSlimItem() const override;
    // The player sees its locks change: a completed lock comes with the target's damage
    // state in the next destiny flush, every other change at once as "OnMultiEvent".
    void TargetAdded(SystemEntity* who) override;
    void TargetLost(SystemEntity* who) override;
    void TargetedAdd(SystemEntity* who) override;
    void TargetedLost(SystemEntity* who) override;
    void TargetsCleared() override;
    // The ship is lost: the pilot flies on in a new capsule ("<name>'s Capsule") where the
    // ship was, and the ship goes with everything in it, in one transaction. A capsule lost
    // sends the pilot in a new capsule to the station of its active clone.
    void Killed(Damage& damage) override;

    // A printf-style chat line from the system to this character alone, on
    // every channel it is in; logged when it is in none.
    void SelfChatMessage(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

protected:
    enum MoveState : uint32_t { MoveNone = 0, MoveJump = 1 };

    // The session from the character item (full 64-bit roles).
    void _UpdateSession(const RefPtr<Character>& character);
    // The same from the character service's data, while selecting.
    void _UpdateSession2(uint32_t characterID);
    // The place values: docked in stationID, or in space (stationID 0) in systemID.
    void _SetPlaceSession(int32_t stationID, int32_t systemID, int32_t constellationID, int32_t regionID);
    // The corporation's headquarters and the five role masks.
    void _SetRoleSession(int32_t hqID, int64_t corpRole, int64_t rolesAtAll, int64_t rolesAtBase, int64_t rolesAtHQ,
                         int64_t rolesAtOther);
    // Registers with the system of "solarsystemid2", booting it; false (the player told)
    // when it does not boot, and false once the session has ended.
    bool EnterSystem();
    // Out of its system and its bubble, and without a movement engine (which would put it
    // back into a bubble): the one way a client leaves space.
    void _LeaveSpace();
    // In space: a movement engine at the ship's position; docked: none, out of every bubble.
    void _SetupLocation();
    void _StartMove(MoveState kind, int32_t delayMs);
    // Tells every client of the character's arrival in or departure from its station.
    template <class Notice>
    void _AnnounceStation(const char* notifyType);
    void _ExecuteJump();
    // The "OnTarget" event of a lock change, sent at once.
    void _SendTargetEvent(const char* mode, uint32_t targetID);
    // The capsule is lost: to the clone's station in a new one; false when there is no
    // station to go to or the new capsule cannot be made.
    bool _PodToCloneStation();
    bool _SendMailToSelf(const std::string& subject, const std::string& body) override;
    // Leaves the system and the chat channels, saves ship and character and marks the
    // character offline.
    void _OnSessionEnd() override;
    // The chat channels follow the character.
    void _OnPlaceChange() override;

    // The selected character, or empty.
    RefPtr<Character> mChar;
    // The cached end of training (UpdateSkillTraining).
    int64_t mSkillTrainingEnd;
    // Not owned; the system the client is registered with.
    SystemManager* mSystem;
    MoveState mMoveState;
    Timer mMoveTimer;
    uint32_t mMoveSystemID;
    GPoint mMovePoint;
    // What is fitted to the ship it flies.
    ModuleManager mModulesMgr;
};

#endif
