#ifndef QAX_QAXSERVER_PLAYER_PLAYER_H
#define QAX_QAXSERVER_PLAYER_PLAYER_H

#include <cstdint>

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
    // Saves the character and its skill queue and marks it offline, then the
    // Client's teardown follows.
    ~Player() override;

    const char* GetName() const override;

    RefPtr<Character> GetChar() const override;
    double GetBalance() const override;
    double GetBounty() const override;
    double GetSecurityRating() const override;
    uint32_t GetAllianceID() const override;
    void UpdateSkillTraining() override;
    int64_t GetSkillTrainingEnd() const override { return mSkillTrainingEnd; }
    bool AddBalance(double amount) override;
    DestinyManager* Destiny() const override { return mDestiny; }
    void MoveItem(uint32_t itemID, uint32_t location, uint32_t flag) override;

protected:
    // The selected character, or empty.
    RefPtr<Character> mChar;
    // The cached end of training (UpdateSkillTraining).
    int64_t mSkillTrainingEnd;
    // Owned; made when the client enters space.
    DestinyManager* mDestiny;
};

#endif
