#ifndef QAX_QAXSERVER_PLAYER_PLAYER_H
#define QAX_QAXSERVER_PLAYER_PLAYER_H

#include <cstdint>
#include <string>

#include "common/utils/RefPtr.h"
#include "qax-server/core/Client.h"

class Character;
class DestinyManager;

// The game's client: a Client with its game side, the selected character and
// its wallet, and later its ship, its place in space and its modules. The main
// loop makes one per connection; every other area sees it as the Client it is
// called by and reaches this side through the Client's virtual operations.
// Main thread only.
class Player : public Client
{
public:
    // Takes *connection over (nulls it) and starts the handshake.
    Player(PyServiceMgr& services, QAXTCPConnection** connection);
    // Takes the character out of its chat channels, saves the character and its
    // skill queue and marks it offline; then the Client's teardown follows.
    ~Player() override;

    const char* GetName() const override;

    RefPtr<Character> GetChar() const override;
    double GetBalance() const override;
    double GetBounty() const override;
    double GetSecurityRating() const override;
    uint32_t GetAllianceID() const override;
    void UpdateSkillTraining() override;
    int64_t GetSkillTrainingEnd() const override { return mSkillTrainingEnd; }
    uint32_t GetWarFactionID() const override;
    bool AddBalance(double amount) override;
    DestinyManager* Destiny() const override { return mDestiny; }
    void MoveItem(uint32_t itemID, uint32_t location, uint32_t flag) override;
    bool JoinCorporationUpdate(uint32_t corporationID, const CorpMemberInfo& corp) override;

    // A printf-style chat line from the system to this character alone, on
    // every channel it is in; logged when it is in none.
    void SelfChatMessage(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

protected:
    void _SendMailToSelf(const std::string& subject, const std::string& body) override;
    // Leaves the chat channels, saves the character and marks it offline.
    void _OnSessionEnd() override;

    // The selected character, or empty.
    RefPtr<Character> mChar;
    // The cached end of training (UpdateSkillTraining).
    int64_t mSkillTrainingEnd;
    // Owned; made when the client enters space.
    DestinyManager* mDestiny;
};

#endif
