/*
 * Holds one chat channel and tells its members about joins, leaves, closing and chat lines.
 * Members are kept in mChars by character ID, as copies of what the client reported on joining.
 * Each event fills a packet, encodes it once and goes through _Send to the entity list's multicast
 * as "OnLSC". The Encode methods build the rows that describe the channel, its moderators and its
 * members. Whether a member hears its own leave depends on whether mChars is changed before or
 * after sending.
 */
#include "qax-server/chat/LSCChannel.h"

#include <memory>

#include "common/log/logsys.h"
#include "qax-common/packets/Chat.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-server/character/Character.h"
#include "qax-server/chat/LSCService.h"
#include "qax-server/chat/MuffloTranslator.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"

namespace {

// The character type every member row names.
const int32_t kMemberRowTypeID = 1378;

// Building a std::string from a null pointer is undefined, so null becomes the empty text.
std::string OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The packet fields are signed, so a value above 2147483647 goes out as a negative number.
int32_t Int(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

// The texts may be null and are copied, so the caller's buffers need not outlive the call. The
// password is stored just as given, with no hashing here. Members are added later by JoinChannel.
LSCChannel::LSCChannel(LSCService* service, uint32_t channelID, Type type, uint32_t ownerID, const char* displayName,
                       const char* motd, const char* comparisonKey, bool memberless, const char* password,
                       bool mailingList, uint32_t cspa, uint32_t temporary, uint32_t mode)
    : mService(service),
      mOwnerID(ownerID),
      mChannelID(channelID),
      mType(type),
      mDisplayName(OrEmpty(displayName)),
      mMOTD(OrEmpty(motd)),
      mComparisonKey(OrEmpty(comparisonKey)),
      mMemberless(memberless),
      mPassword(OrEmpty(password)),
      mMailingList(mailingList),
      mCSPA(cspa),
      mTemporary(temporary),
      mMode(mode)
{
    QLOG(LSC__CHANNELS, "Creating channel \"%s\"", mDisplayName.c_str());
}

// Only logs. Members are not told here; Evacuate is what sends them the notice.
LSCChannel::~LSCChannel() { QLOG(LSC__CHANNELS, "Destroying channel \"%s\"", mDisplayName.c_str()); }

// These strings go to the client, both in EncodeID and as the ID type of every multicast, so their
// spelling is part of the protocol. A new Type needs a case here or it is sent as "unknown".
const char* LSCChannel::GetTypeString() const
{
    switch (mType) {
        case normal: return "normal";
        case corp: return "corpid";
        case solarsystem: return "solarsystemid2";
        case region: return "regionid";
        case constellation: return "constellationid";
    }
    return "unknown";
}

std::vector<uint32_t> LSCChannel::GetMemberIDs() const
{
    std::vector<uint32_t> ids;
    ids.reserve(mChars.size());
    for (const auto& entry : mChars)
        ids.push_back(entry.first);
    return ids;
}

// Returns a copy, so a recipient list stays as it was when mChars changes afterwards. The end()
// hint makes each insertion cheap when the IDs arrive in ascending order and does no harm
// otherwise.
std::set<uint32_t> LSCChannel::_Members() const
{
    std::set<uint32_t> ids;
    for (const auto& entry : mChars)
        ids.insert(ids.end(), entry.first);
    return ids;
}

/************************************************************************/
/* Encodings                                                            */
/************************************************************************/
PyRep* LSCChannel::EncodeID() const
{
    // A normal channel is identified by its bare number. The other types send a type and ID
    // together, so corporation channel 5 becomes "corpid" with 5.
    if (mType == normal)
        return new PyInt(Int(mChannelID));
    LSCChannelMultiDesc desc;
    desc.type = GetTypeString();
    desc.id = Int(mChannelID);
    return desc.Encode();
}

// The columns the list row and the join row share; the password is never among them.
template <class Row>
void LSCChannel::_FillRow(Row& row) const
{
    // Row is either of two packet types, so a field set here must exist under the same name in
    // both. What only one of them has is set by its own caller.
    row.channelID = Int(mChannelID);
    row.ownerID = Int(mOwnerID);
    row.displayName = mDisplayName;
    row.motd = mMOTD;
    row.comparisonKey = mComparisonKey;
    row.memberless = mMemberless;
    row.mailingList = mMailingList;
    row.cspa = Int(mCSPA);
    row.temporary = Int(mTemporary);
}

// Builds a line of the channel list. Only subscribed depends on charID; the other columns are the
// same for whoever asks.
PyList* LSCChannel::EncodeChannelSmall(uint32_t charID) const
{
    ChannelInfoLine line;
    _FillRow(line);
    line.password = "";
    line.mode = Int(mMode);
    line.subscribed = IsJoined(charID);
    line.estimatedMemberCount = Int(GetMemberCount());
    return line.Encode();
}

// Describes the channel to someone joining it. Unlike the list line it carries no mode or member
// count.
PyObject* LSCChannel::EncodeChannelInfo(uint32_t charID) const
{
    ChannelJoinChannelInfo info;
    _FillRow(info);
    // This field takes a Python object, so the withheld password is None here, where the list line
    // uses an empty string.
    info.password = new PyNone();
    info.subscribed = IsJoined(charID) ? 1 : 0;
    info.languageRestriction = false;
    return info.Encode();
}

// One line for each entry of mMods; without moderators the table is sent with an empty list.
PyObject* LSCChannel::EncodeChannelMods() const
{
    ChannelJoinChannelMods mods;
    mods.lines = new PyList();
    for (const LSCChannelMod& entry : mMods) {
        ChannelJoinChannelModsLine line;
        line.accessor = Int(entry.accessor);
        line.mode = Int(entry.mode);
        line.untilWhen = entry.untilWhen;
        line.originalMode = Int(entry.originalMode);
        line.admin = entry.admin;
        line.reason = entry.reason;
        mods.lines->AddItem(line.Encode());
    }
    return mods.Encode();
}

// The rows come from the copies made in JoinChannel, not from the connected clients.
PyObject* LSCChannel::EncodeChannelChars() const
{
    ChannelJoinChannelChars chars;
    chars.lines = new PyList();
    for (const auto& entry : mChars) {
        const LSCChannelChar& member = entry.second;
        util_Row extra;
        extra.header = {"ownerID", "ownerName", "typeID"};
        extra.line = new PyList();
        // The three values must be added in the order of the header above, as a row matches them
        // to columns by position.
        extra.line->AddItemInt(Int(member.charID));
        extra.line->AddItemString(member.charName.c_str());
        extra.line->AddItemInt(kMemberRowTypeID);

        ChannelJoinChannelCharsLine line;
        line.charID = Int(member.charID);
        line.corpID = Int(member.corpID);
        line.allianceID = Int(member.allianceID);
        line.warFactionID = Int(member.warFactionID);
        line.role = static_cast<int64_t>(member.role);
        line.extra = extra.Encode();
        chars.lines->AddItem(line.Encode());
    }
    return chars.Encode();
}

/************************************************************************/
/* Sender records                                                       */
/************************************************************************/
OnLSC_SenderInfo* LSCChannel::_MakeSenderInfo(const Client* client)
{
    // The record is allocated here and belongs to the caller until it is put in a packet's sender
    // field.
    OnLSC_SenderInfo* sender = new OnLSC_SenderInfo();
    sender->senderID = Int(client->GetCharacterID());
    sender->senderName = client->GetName();
    RefPtr<Character> character = client->GetChar();
    // A client may have no character loaded; the sender type is then 0.
    sender->senderType = character ? Int(character->typeID()) : 0;
    sender->corpID = Int(client->GetCorporationID());
    sender->role = client->GetAccountRole();
    sender->corp_role = client->GetCorpRole();
    return sender;
}

OnLSC_SenderInfo* LSCChannel::_MakeSystemSenderInfo()
{
    // Stands in for a real speaker in self mode, with fixed values and no client behind them.
    // Ownership is as for _MakeSenderInfo.
    OnLSC_SenderInfo* sender = new OnLSC_SenderInfo();
    sender->senderID = 1;
    sender->senderName = "QAX System";
    sender->senderType = 1;
    sender->corpID = 1;
    sender->role = 1;
    sender->corp_role = 1;
    return sender;
}

/************************************************************************/
/* Membership                                                           */
/************************************************************************/
void LSCChannel::_Send(PyTuple** payload, const std::set<uint32_t>& characters) const
{
    // payload is passed on by address, and no caller here touches the tuple once _Send has been
    // called.
    MulticastTarget target;
    target.characters = characters;
    mService->entityList().Multicast("OnLSC", GetTypeString(), payload, target, true);
}

void LSCChannel::JoinChannel(Client* client)
{
    QLOG(LSC__CHANNELS, "Channel %s: Join from %s", mDisplayName.c_str(), client->GetName());
    LSCChannelChar member;
    member.corpID = client->GetCorporationID();
    member.charID = client->GetCharacterID();
    member.charName = client->GetCharacterName();
    member.allianceID = client->GetAllianceID();
    member.warFactionID = client->GetWarFactionID();
    member.role = static_cast<uint32_t>(client->GetAccountRole());
    member.extra = 0;
    // Stored by character ID, so joining again overwrites the entry and does not add a second one.
    // It must precede the notice, so that the joiner is counted and hears it too.
    mChars[member.charID] = member;
    client->ChannelJoined(this);

    OnLSC_JoinChannel join;
    join.channelID = EncodeID();
    join.member_count = Int(GetMemberCount());
    join.sender = _MakeSenderInfo(client);
    PyTuple* payload = join.Encode();
    _Send(&payload, _Members());
}

// Sends the notice before removing the member, so the leaver hears it and is still counted: in a
// channel of five, all five are told and member_count is 5. A client that is not a member changes
// nothing.
void LSCChannel::LeaveChannel(Client* client)
{
    QLOG(LSC__CHANNELS, "Channel %s: Leave from %s", mDisplayName.c_str(), client->GetName());
    const uint32_t charID = client->GetCharacterID();
    if (!IsJoined(charID))
        return;
    OnLSC_LeaveChannel leave;
    leave.channelID = EncodeID();
    leave.member_count = Int(GetMemberCount());
    leave.sender = _MakeSenderInfo(client);
    PyTuple* payload = leave.Encode();
    _Send(&payload, _Members());
    // Must follow _Send, or the leaver would miss its own notice.
    mChars.erase(charID);
    client->ChannelLeft(this);
}

// For a leaver known only by ID. The member is removed first, so in a channel of five the
// remaining four are told and member_count is 4. No client object is at hand, so ChannelLeft is
// not called.
void LSCChannel::LeaveChannel(uint32_t charID, OnLSC_SenderInfo* sender)
{
    QLOG(LSC__CHANNELS, "Channel %s: Leave from %u", mDisplayName.c_str(), charID);
    OnLSC_LeaveChannel leave;
    // The sender goes into the packet before the membership test, so the early return does not
    // leave the record with the caller.
    leave.sender = sender;
    if (!IsJoined(charID))
        return;
    mChars.erase(charID);
    leave.channelID = EncodeID();
    leave.member_count = Int(GetMemberCount());
    PyTuple* payload = leave.Encode();
    _Send(&payload, _Members());
}

// Sends the closing notice to all members, with a count of 0. It leaves mChars as it is and does
// not call ChannelLeft on the clients.
void LSCChannel::Evacuate(Client* client)
{
    OnLSC_DestroyChannel destroy;
    destroy.channelID = EncodeID();
    destroy.member_count = 0;
    destroy.sender = _MakeSenderInfo(client);
    PyTuple* payload = destroy.Encode();
    _Send(&payload, _Members());
}

/************************************************************************/
/* Chat lines                                                           */
/************************************************************************/
// Two groups hear a line: the members whose translator flag is on hear it as
// sent ("plain"), the others ("translated") hear it rewritten when the speaker's
// own flag is on. Each group's notification is encoded once and goes to all its
// members; its member_count is the group's size plus one. A '#' line is a
// command: it runs first and only the speaker hears it (count 0). In self mode
// only the speaker hears the line, from the system sender (count 1).
void LSCChannel::SendMessage(Client* client, const std::string& text, bool self)
{
    const uint32_t speaker = client->GetCharacterID();
    std::set<uint32_t> plain, translated;
    int32_t plainCount = 0, translatedCount = 0;
    // Owned here until a packet takes them. A record made for a group that turns out to be empty
    // is then freed on return, as it is when something throws.
    std::unique_ptr<OnLSC_SenderInfo> plainSender, translatedSender;

    if (!text.empty() && text[0] == '#') {
        // Its refusal ends the line here.
        mService->ExecuteCommand(client, text);
        // A command is put in the plain group whatever the speaker's flag says, so it is echoed
        // exactly as typed.
        plain.insert(speaker);
        plainSender.reset(_MakeSenderInfo(client));
    } else if (self) {
        // The speaker's flag only picks the group here. The translated group is used when that
        // flag is off, and rewriting needs it on, so the text arrives unchanged either way.
        if (client->IsMuffloTranslatorEnabled()) {
            plain.insert(speaker);
            plainSender.reset(_MakeSystemSenderInfo());
            plainCount = 1;
        } else {
            translated.insert(speaker);
            translatedSender.reset(_MakeSystemSenderInfo());
            translatedCount = 1;
        }
    } else {
        // One pass over the connected clients finds every member's flag; a member
        // without a client counts as one whose flag is off.
        std::vector<Client*> clients;
        mService->entityList().GetClients(_Members(), clients);
        // Collected first as a set of IDs, so the loop below can sort members into groups without
        // looking up a client for each.
        std::set<uint32_t> flagged;
        for (const Client* member : clients)
            if (member->IsMuffloTranslatorEnabled())
                flagged.insert(member->GetCharacterID());
        // With five members of whom two have the flag on, plain holds two and translated three;
        // after the increments below the counts sent are 3 and 4.
        for (const auto& entry : mChars) {
            if (flagged.count(entry.first) != 0) {
                plain.insert(plain.end(), entry.first);
                ++plainCount;
            } else {
                translated.insert(translated.end(), entry.first);
                ++translatedCount;
            }
        }
        plainSender.reset(_MakeSenderInfo(client));
        translatedSender.reset(_MakeSenderInfo(client));
        // From here on neither count is 0, even for a group without members, so it takes the
        // empty() tests below to leave such a group out.
        ++plainCount;
        ++translatedCount;
    }

    // The translated group goes first. A group nobody is in is not sent.
    if (translatedCount != 0 && !translated.empty()) {
        OnLSC_SendMessage line;
        line.channelID = EncodeID();
        line.member_count = translatedCount;
        // The packet takes over the record, and release() keeps the unique_ptr from freeing it a
        // second time.
        line.sender = translatedSender.release();
        // This is the speaker's flag; the members' own flags only decided who is in the group.
        if (client->IsMuffloTranslatorEnabled())
            TranslateToMufflo(text, line.message);
        else
            line.message = text;
        PyTuple* payload = line.Encode();
        _Send(&payload, translated);
    }
    // Only the set is tested, not the count, because a command line has a count of 0 and must
    // still reach the speaker.
    if (!plain.empty()) {
        OnLSC_SendMessage line;
        line.channelID = EncodeID();
        line.member_count = plainCount;
        line.sender = plainSender.release();
        // This group gets the original text even when the translated group was sent a rewritten
        // one.
        line.message = text;
        PyTuple* payload = line.Encode();
        _Send(&payload, plain);
    }
}
