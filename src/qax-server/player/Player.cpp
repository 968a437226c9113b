#include "qax-server/player/Player.h"

#include <cstdarg>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Account.h"
#include "qax-server/character/Character.h"
#include "qax-server/chat/LSCChannel.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/ServiceDB.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/system/DestinyManager.h"

Player::Player(PyServiceMgr& services, QAXTCPConnection** connection)
    : Client(services, connection), mSkillTrainingEnd(0), mDestiny(nullptr)
{
}

Player::~Player()
{
    // While it is still a player, so that its character is saved.
    EndSession();
    // Item work must never reach a client that is gone.
    if (mServices.item_factory != nullptr)
        mServices.item_factory->ClearUsingClient(this);
    delete mDestiny;
}

void Player::_OnSessionEnd()
{
    // The other members of its channels see the character leave.
    if (GetCharacterID() != 0 && mServices.lsc_service != nullptr)
        mServices.lsc_service->CharacterLogout(GetCharacterID(), LSCChannel::_MakeSenderInfo(this));
    if (mChar) {
        mChar->SaveCharacter();
        mChar->SaveSkillQueue();
        mServices.serviceDB().SetCharacterOnlineStatus(mChar->itemID(), false);
    }
}

const char* Player::GetName() const { return mChar ? mChar->itemName().c_str() : "(null)"; }

RefPtr<Character> Player::GetChar() const { return mChar; }

double Player::GetBalance() const { return mChar ? mChar->balance() : 0.0; }

double Player::GetBounty() const { return mChar ? mChar->bounty() : 0.0; }

double Player::GetSecurityRating() const { return mChar ? mChar->securityRating() : 0.0; }

uint32_t Player::GetAllianceID() const { return mChar ? mChar->allianceID() : 0; }

void Player::UpdateSkillTraining() { mSkillTrainingEnd = mChar ? mChar->GetEndOfTraining().get_int() : 0; }

uint32_t Player::GetWarFactionID() const { return mChar ? mChar->warFactionID() : 0; }

bool Player::AddBalance(double amount)
{
    if (!mChar || !mChar->AlterBalance(amount))
        return false;
    // Told once the change stands: at once, or when the open transaction commits (before
    // the call that opened it returns, so the player is still there).
    DBcore::get()->AtCommit([this]() {
        OnAccountChange change;
        change.accountKey = "cash";
        change.ownerid = static_cast<int32_t>(GetCharacterID());
        change.balance = GetBalance();
        PyTuple* payload = change.Encode();
        SendNotification("OnAccountChange", "cash", &payload, false);
    });
    return true;
}

void Player::MoveItem(uint32_t itemID, uint32_t location, uint32_t flag)
{
    ItemFactory& factory = *mServices.item_factory;
    factory.SetUsingClient(this);
    RefPtr<InventoryItem> item = factory.GetItem(itemID);
    if (!item) {
        sLog.Error("Client", "%s: Unable to load item %u", GetName(), itemID);
        return;
    }
    // The module slots are rebuilt from the ship once ships carry their modules.
    item->Move(location, flag, true);
}

bool Player::JoinCorporationUpdate(uint32_t corporationID, const CorpMemberInfo& corp)
{
    if (!mChar || !mChar->JoinCorporation(corporationID, corp))
        return false;
    DBcore::get()->AtCommit([this]() {
        mSessionValues.SetInt("corpid", static_cast<int32_t>(mChar->corporationID()));
        mSessionValues.SetInt("hqID", static_cast<int32_t>(mChar->corporationHQ()));
        mSessionValues.SetLong("corprole", static_cast<int64_t>(mChar->corpRole()));
        mSessionValues.SetLong("rolesAtAll", static_cast<int64_t>(mChar->rolesAtAll()));
        mSessionValues.SetLong("rolesAtBase", static_cast<int64_t>(mChar->rolesAtBase()));
        mSessionValues.SetLong("rolesAtHQ", static_cast<int64_t>(mChar->rolesAtHQ()));
        mSessionValues.SetLong("rolesAtOther", static_cast<int64_t>(mChar->rolesAtOther()));
        _CheckSessionChange();
    });
    return true;
}

void Player::SelfChatMessage(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text;
    FormatStringVA(text, fmt, ap);
    va_end(ap);
    if (mChannels.empty()) {
        sLog.Error("Client", "%s: Tried to send self chat, but we are not joined to any channels: %s", GetName(),
                   text.c_str());
        return;
    }
    sLog.Log("Client", "%s: Self message on all channels: %s", GetName(), text.c_str());
    // A copy: a line may not change the set, but nothing here relies on it.
    const std::set<LSCChannel*> channels = mChannels;
    for (LSCChannel* channel : channels)
        channel->SendMessage(this, text, true);
}

void Player::_SendMailToSelf(const std::string& subject, const std::string& body)
{
    if (GetCharacterID() == 0 || mServices.lsc_service == nullptr)
        return;
    mServices.lsc_service->SendMail(GetCharacterID(), GetCharacterID(), subject, body);
}
