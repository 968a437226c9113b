/*
 * Keeps the server's chat channels in one map keyed by channel id, and answers the calls that
 * list, join, make, configure, leave and destroy them or send lines into them. A typical handler
 * checks for a selected character, decodes its arguments, looks the channel up or makes it, asks
 * the rights methods, and only then changes memory and database. Being joined is live state of the
 * channel object, while a stored membership is a database row that outlasts the session, and
 * several checks depend on which of the two is meant. The map owns the channels and clients hold
 * plain pointers to them, so members must let go of a channel before it is erased.
 */
#include "qax-server/chat/LSCService.h"

#include "ChannelPassword.h"
#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Chat.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/CommandExecutor.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/system/SystemManager.h"

namespace {

const char* const kLabel = "LSCService";
// What the service's own channels are made with.
const uint32_t kSystemOwner = 1;
const uint32_t kSystemCSPA = 1;
const uint32_t kSystemMode = 2950;
// The stored membership row of a join.
const uint32_t kMemberRole = 2;

// The caller must have checked IsInt first. The cast wraps a negative value instead of refusing
// it, so -1 becomes 4294967295 and simply fails to match a channel later.
uint32_t UID(const PyRep* rep) { return static_cast<uint32_t>(rep->AsInt()->value()); }

// A wide or a plain string.
bool ReadText(const PyRep* rep, std::string& into)
{
    // On a false return the target string is left untouched, so callers can tell "no text given"
    // from "an empty text given".
    if (rep->IsWString()) {
        into = rep->AsWString()->content();
        return true;
    }
    if (rep->IsString()) {
        into = rep->AsString()->content();
        return true;
    }
    return false;
}

// A named argument that counts as set: present and the Boolean true.
bool NamedFlag(const PyCallArgs& call, const char* name)
{
    // An integer 1 does not count, nor does None: a caller that sends anything but a real Boolean
    // is treated as if the argument were absent.
    auto it = call.byname.find(name);
    return it != call.byname.end() && it->second->IsBool() && it->second->AsBool()->value();
}

// The (type name, id) pair of a system channel's designator.
bool IsPair(const PyRep* rep)
{
    // Only the id half is checked. The type name in item 0 is ignored by the callers, which derive
    // the channel's type from the id instead.
    return rep->IsTuple() && rep->AsTuple()->size() == 2 && rep->AsTuple()->GetItem(1)->IsInt();
}

// A channel designator of LeaveChannel and GetMembers: an id, a tuple whose first
// item is the id or the pair; with nested, also a tuple whose first item is a
// tuple that starts with the pair (LeaveChannels).
bool ReadDesignator(const PyRep* rep, bool nested, uint32_t& id)
{
    // With 30000001 as the id, accepted forms are 30000001, (30000001,) and (('name', 30000001),),
    // and with nested also ((('name', 30000001),),). The bare pair ('name', 30000001) is refused,
    // because its first item is neither an int nor a tuple. The id is written only when true is
    // returned.
    if (rep->IsInt()) {
        id = UID(rep);
        return true;
    }
    if (!rep->IsTuple() || rep->AsTuple()->empty())
        return false;
    const PyRep* first = rep->AsTuple()->GetItem(0);
    if (first->IsInt()) {
        id = UID(first);
        return true;
    }
    if (IsPair(first)) {
        id = UID(first->AsTuple()->GetItem(1));
        return true;
    }
    if (nested && first->IsTuple() && !first->AsTuple()->empty() && IsPair(first->AsTuple()->GetItem(0))) {
        id = UID(first->AsTuple()->GetItem(0)->AsTuple()->GetItem(1));
        return true;
    }
    return false;
}

// The kind of channel an id that is not held makes.
LSCChannel::Type TypeOfID(uint32_t id)
{
    // The ranges do not overlap, and both ends belong to them: 30000000 and 39999999 are solar
    // systems, 40000000 is not. Whatever matches no range and is no player corporation, such as a
    // character id or the ids 1 and 2, counts as normal and is decided by later rules.
    if (id >= 10000000 && id <= 19999999)
        return LSCChannel::region;
    if (id >= 20000000 && id <= 29999999)
        return LSCChannel::constellation;
    if (id >= 30000000 && id <= 39999999)
        return LSCChannel::solarsystem;
    if ((id >= 1000000 && id <= 2999999) || IsPlayerCorporationID(id))
        return LSCChannel::corp;
    return LSCChannel::normal;
}

// The format must take exactly one string. Being marked as never returning lets ExecuteCommand end
// on this call without a return statement.
[[noreturn]] void Refuse(const char* fmt, const char* text) { throw PyException(MakeCustomError(fmt, text)); }

}  // namespace

LSCService::LSCService(PyServiceMgr* mgr, CommandExecutor* commands) : PyService(mgr, "LSC"), mCommands(commands)
{
    RegisterCall("GetChannels", &LSCService::Handle_GetChannels);
    RegisterCall("GetRookieHelpChannel", &LSCService::Handle_GetRookieHelpChannel);
    RegisterCall("JoinChannels", &LSCService::Handle_JoinChannels);
    RegisterCall("LeaveChannels", &LSCService::Handle_LeaveChannels);
    RegisterCall("LeaveChannel", &LSCService::Handle_LeaveChannel);
    RegisterCall("CreateChannel", &LSCService::Handle_CreateChannel);
    RegisterCall("Configure", &LSCService::Handle_Configure);
    RegisterCall("DestroyChannel", &LSCService::Handle_DestroyChannel);
    RegisterCall("GetMembers", &LSCService::Handle_GetMembers);
    RegisterCall("GetMember", &LSCService::Handle_GetMember);
    RegisterCall("SendMessage", &LSCService::Handle_SendMessage);
    RegisterCall("Invite", &LSCService::Handle_Invite);
    RegisterCall("AccessControl", &LSCService::Handle_AccessControl);
    RegisterCall("GetMyMessages", &LSCService::Handle_GetMyMessages);
    RegisterCall("GetMessageDetails", &LSCService::Handle_GetMessageDetails);
    RegisterCall("Page", &LSCService::Handle_Page);
    RegisterCall("MarkMessagesRead", &LSCService::Handle_MarkMessagesRead);
    RegisterCall("DeleteMessages", &LSCService::Handle_DeleteMessages);
}

// The manager's pointer is cleared only if it still names this object, so destroying one service
// does not unhook another that has taken its place.
LSCService::~LSCService()
{
    // Channels are built with a pointer back to this service, so they are destroyed here, while
    // the service's members are still intact.
    mChannels.clear();
    if (mManager->lsc_service == this)
        mManager->lsc_service = nullptr;
}

// Counts UTF-8 characters rather than bytes, so the length limits treat all scripts alike. Bytes
// of the form 10xxxxxx continue a character and are skipped: "é" is C3 A9, where C3 counts and A9
// does not, giving 1.
size_t LSCService::TextLength(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

EntityList& LSCService::entityList() const { return *mManager->entity_list; }

// Returns null for an id that is not held and never makes a channel. The pointer still belongs to
// the map and stays good while other channels are added, but not after _DeleteChannel for the same
// id.
LSCChannel* LSCService::FindChannel(uint32_t channelID) const
{
    auto it = mChannels.find(channelID);
    return it != mChannels.end() ? it->second.get() : nullptr;
}

/************************************************************************/
/* Making channels                                                      */
/************************************************************************/
LSCChannel* LSCService::_AddChannel(uint32_t channelID, LSCChannel::Type type, uint32_t ownerID,
                                    const std::string& displayName, const std::string& motd,
                                    const std::string& comparisonKey, bool memberless, const std::string& password,
                                    bool mailingList, uint32_t cspa, uint32_t temporary, uint32_t mode)
{
    // Indexing inserts an empty slot for a new id, so one lookup serves both the test and the
    // insertion.
    std::unique_ptr<LSCChannel>& slot = mChannels[channelID];
    // A held channel is never replaced.
    if (slot)
        return slot.get();
    // The arguments count only on this path. A caller that passes new settings for a held id gets
    // the old channel back with its old settings.
    slot.reset(new LSCChannel(this, channelID, type, ownerID, displayName.c_str(), motd.c_str(), comparisonKey.c_str(),
                              memberless, password.c_str(), mailingList, cspa, temporary, mode));
    return slot.get();
}

// System channels have no password and are not temporary, so _Access never asks for a password on
// a fresh one and _LeaveChannel does not remove their rows.
LSCChannel* LSCService::_AddSystemChannel(uint32_t channelID, LSCChannel::Type type, const std::string& displayName,
                                          const std::string& motd, bool mailingList)
{
    return _AddChannel(channelID, type, kSystemOwner, displayName, motd, "", false, "", mailingList, kSystemCSPA, 0,
                       kSystemMode);
}

LSCChannel* LSCService::_AddStoredChannel(const LSCDB::ChannelRow& row)
{
    // A corporation's stored channel is made as its id makes it.
    const LSCChannel::Type type = TypeOfID(row.channelID);
    // For an id in one of the place ranges the row's owner, password and names are ignored, and
    // the channel is made exactly as it would be without a row.
    if (type != LSCChannel::normal)
        return _AddPlaceChannel(row.channelID, type);
    return _AddChannel(row.channelID, LSCChannel::normal, row.ownerID, row.displayName, row.motd, row.comparisonKey,
                       row.memberless, row.password, row.mailingList, row.cspa, row.temporary, row.mode);
}

// The message of the day of a place channel is the name of the place, read from the database by
// id.
LSCChannel* LSCService::_AddPlaceChannel(uint32_t channelID, LSCChannel::Type type)
{
    switch (type) {
        case LSCChannel::region:
            return _AddSystemChannel(channelID, type, "System Channels\\Region", mDB.GetRegionName(channelID), false);
        case LSCChannel::constellation:
            return _AddSystemChannel(channelID, type, "System Channels\\Constellation",
                                     mDB.GetConstellationName(channelID), false);
        case LSCChannel::solarsystem:
            return _AddSystemChannel(channelID, type, "System Channels\\Local", mDB.GetSolarSystemName(channelID),
                                     false);
        case LSCChannel::corp:
            return _AddSystemChannel(channelID, type, "System Channels\\Corp", mDB.GetCorporationName(channelID),
                                     false);
        case LSCChannel::normal: break;
    }
    // Null tells the caller that the id names no place. _GetOrCreateChannel relies on this to go
    // on to the stored row.
    return nullptr;
}

// A character's own channel uses the character id as its channel id and is flagged as a mailing
// list. Its owner is the system owner, not the character, which is why _MayAdminister tests for
// this channel separately.
LSCChannel* LSCService::_OwnChannel(Client* client)
{
    const uint32_t charID = client->GetCharacterID();
    if (LSCChannel* held = FindChannel(charID))
        return held;
    return _AddSystemChannel(charID, LSCChannel::normal, client->GetName(), "", true);
}

// Tries the sources from the most to the least specific: the held channel, the character's own, a
// place, a stored row, and last a nameless system channel. It checks no rights, so the caller must
// do that first, or a refused id would still leave a channel behind in the map.
LSCChannel* LSCService::_GetOrCreateChannel(Client* client, uint32_t channelID)
{
    if (LSCChannel* held = FindChannel(channelID))
        return held;
    // Tested before the later steps, which know nothing of the character and would make its
    // channel without its name and without the mailing list flag.
    if (channelID == client->GetCharacterID())
        return _OwnChannel(client);
    if (LSCChannel* place = _AddPlaceChannel(channelID, TypeOfID(channelID)))
        return place;
    // A normal channel comes from its stored row, with the owner and password stored.
    LSCDB::ChannelRow row;
    if (mDB.GetChannelInformation(channelID, row))
        return _AddStoredChannel(row);
    // Without a row only the ids below the player channels are made (a
    // corporation's or alliance's channel, the rookie channels), nameless.
    if (channelID >= LSCDB::kFirstPlayerChannelID)
        return nullptr;
    return _AddSystemChannel(channelID, LSCChannel::normal, "", "", false);
}

void LSCService::_DeleteChannel(uint32_t channelID) { mChannels.erase(channelID); }

// Callers treat 0 as "no id to be had" and must check for it before making a channel.
uint32_t LSCService::_NextChannelID()
{
    std::set<uint32_t> held;
    // Ids held only in memory may have no row, so they are handed to the database query as taken
    // too. The map is sorted, so inserting at the end of the set needs no search.
    for (auto it = mChannels.lower_bound(LSCDB::kFirstPlayerChannelID); it != mChannels.end(); ++it)
        held.insert(held.end(), it->first);
    return mDB.GetNextAvailableChannelID(held);
}

// Makes the local channel of a solar system without any client being involved. Calling it again
// for the same system changes nothing and saves the name lookup.
void LSCService::CreateSystemChannel(uint32_t systemID)
{
    if (FindChannel(systemID) == nullptr)
        _AddPlaceChannel(systemID, LSCChannel::solarsystem);
}

void RegisterChatClasses(SpaceClassHooks& space)
{
    // The service is looked up when the hook runs, not when it is installed, so the hook may be
    // registered before the service exists and does nothing once the destructor has cleared the
    // pointer.
    space.systemChannel = [](PyServiceMgr& services, uint32_t systemID) {
        if (services.lsc_service != nullptr)
            services.lsc_service->CreateSystemChannel(systemID);
    };
}

/************************************************************************/
/* Rights                                                               */
/************************************************************************/
namespace {

// Whether the character's place and affiliations let it join a channel of
// this id and type; the player channels are decided by their own rules.
bool MayJoinByID(const Client* client, uint32_t id, LSCChannel::Type type)
{
    // A place channel is open only to those whose session names that very place: with system id
    // 30000001, a request for 30000002 is refused. The normal type leaves the switch and is judged
    // by its id alone.
    switch (type) {
        case LSCChannel::corp: return client->GetCorporationID() == id;
        case LSCChannel::solarsystem: return client->GetSystemID() == id;
        case LSCChannel::region: return client->GetRegionID() == id;
        case LSCChannel::constellation: return client->GetConstellationID() == id;
        case LSCChannel::normal: break;
    }
    // Passing here does not yet mean joining: for player channels the password is still checked by
    // _Access. The ids 1 and 2 are open to everyone at this level, and Handle_JoinChannels narrows
    // them by character age.
    if (id >= LSCDB::kFirstPlayerChannelID || id == 1 || id == 2)
        return true;
    // A character's, corporation's or alliance's own channel.
    return id == client->GetCharacterID() || id == client->GetCorporationID() ||
           (client->GetAllianceID() != 0 && id == client->GetAllianceID());
}

}  // namespace

// Answers for both configuring and destroying. It is independent of _Access, so an operator may
// administer a channel without being able to join it.
bool LSCService::_MayAdminister(Client* client, const LSCChannel& channel) const
{
    const uint32_t charID = client->GetCharacterID();
    // The type is compared as well as the id, so a place channel cannot be taken for the
    // character's own one even if the numbers were equal.
    if (channel.GetOwnerID() == charID || (channel.GetType() == LSCChannel::normal && channel.GetChannelID() == charID))
        return true;
    // The role is a bit mask, so it is widened to 64 unsigned bits and tested for the operator bit
    // instead of being compared as a whole.
    return (static_cast<uint64_t>(client->GetAccountRole()) & kOperatorRole) != 0;
}

LSCService::Access LSCService::_Access(const Client* client, const LSCChannel& channel)
{
    // Closed comes first, so neither a correct password nor ownership opens a channel whose place
    // rules shut the character out.
    if (!MayJoinByID(client, channel.GetChannelID(), channel.GetType()))
        return Access::closed;
    // An empty stored password means there is none. The owner is never asked for it and cannot be
    // locked out by forgetting it.
    if (channel.GetPassword().empty() || channel.GetOwnerID() == client->GetCharacterID())
        return Access::open;
    return Access::password;
}

// Turns the three answers of _Access into a decision, settling the password case here. A null
// password means none was sent. It joins nothing and stores nothing, so callers can ask before
// they change anything.
bool LSCService::_MayJoin(Client* client, const LSCChannel& channel, const std::string* password)
{
    const uint32_t charID = client->GetCharacterID();
    switch (_Access(client, channel)) {
        case Access::open: return true;
        case Access::closed:
            sLog.Error(kLabel, "%s: Character %u may not join channel %u", client->GetName(), charID,
                       channel.GetChannelID());
            return false;
        case Access::password: break;
    }
    // Compared through the password helper, because the channel keeps the hashed form and a plain
    // string comparison with the sent text would fail.
    if (password != nullptr && ChannelPasswordMatches(*password, channel.GetPassword()))
        return true;
    // A stored member joined with the password before.
    if (mDB.IsChannelSubscribedByThisChar(charID, channel.GetChannelID()))
        return true;
    // A wrong password and a missing one end here alike, with the same log line.
    sLog.Error(kLabel, "%s: Wrong or missing password for channel %u", client->GetName(), channel.GetChannelID());
    return false;
}

// Asks the database nothing, since Handle_GetChannels runs it over the whole map. The caller
// supplies the stored channel ids, and a missing id hides a password channel from anyone who is
// not in it.
bool LSCService::_MaySee(const Client* client, const LSCChannel& channel, const std::set<uint32_t>& stored)
{
    // Membership wins over access: someone who is in a channel sees it even when the rules would
    // no longer let them join.
    if (channel.IsJoined(client->GetCharacterID()))
        return true;
    const Access access = _Access(client, channel);
    return access == Access::open || (access == Access::password && stored.count(channel.GetChannelID()) != 0);
}

// Drops the channels that the character's new place or affiliation closes. The client must already
// carry its new session values: after a move from 30000001 to 30000002, the old local channel is
// closed because GetSystemID no longer equals its id.
void LSCService::CharacterMoved(Client* client)
{
    // A copy: each leave takes the channel out of the client's set.
    const std::set<LSCChannel*> joined = client->GetChannels();
    // Only closed channels are left. One that answers password stays, because the character got in
    // earlier and a move does not change that. Leaving goes through _LeaveChannel, so the stored
    // membership goes too.
    for (LSCChannel* channel : joined)
        if (_Access(client, *channel) == Access::closed)
            _LeaveChannel(client, *channel);
}

// Looks before it writes, so joining again after a logout does not add a second row for the same
// character and channel.
void LSCService::_StoreMembership(Client* client, uint32_t channelID)
{
    const uint32_t charID = client->GetCharacterID();
    if (!mDB.IsChannelSubscribedByThisChar(charID, channelID))
        mDB.WriteNewChannelSubscriptionToDatabase(charID, channelID, client->GetCorporationID(),
                                                  client->GetAllianceID(), kMemberRole, 0);
}

/************************************************************************/
/* Listing, joining, leaving                                            */
/************************************************************************/
namespace {

// Chat needs a selected character.
bool HasCharacter(const PyCallArgs& call) { return call.client->GetCharacterID() != 0; }

}  // namespace

// Returns from the enclosing handler, so it works only in methods that return PyResult, and it
// stands first, before the client is used. The do/while wrapper makes it a single statement that
// takes a semicolon.
#define REQUIRE_CHARACTER(call)                                                                       \
    do {                                                                                              \
        if (!HasCharacter(call))                                                                      \
            return PyRefuseError(kLabel, "%s: Chat needs a selected character", (call).CallerName()); \
    } while (0)

// Listing also makes channels: the character's own, those of its current places and its stored
// ones are put into the map first, and then the whole map is filtered for what this character may
// see. It joins none of them.
PyResult LSCService::Handle_GetChannels(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const uint32_t charID = client->GetCharacterID();
    std::vector<std::string> names;
    mDB.GetChannelNames(charID, names);
    // The names are used only as a full set of five, since the table below picks them by fixed
    // index 1 to 4. With any other count each name is fetched separately.
    const bool haveNames = names.size() == 5;

    // Made before the filtering below, so the character's own channel is in the list even on the
    // first call.
    _OwnChannel(client);
    struct Place {
        uint32_t id;
        LSCChannel::Type type;
        const char* displayName;
        size_t nameIndex;
        // A pointer to the query that reads this place's name, so the loop below can handle four
        // kinds of place with the same code.
        std::string (LSCDB::*name)(uint32_t);
    };
    const Place places[] = {
        {client->GetCorporationID(), LSCChannel::corp, "System Channels\\Corp", 1, &LSCDB::GetCorporationName},
        {client->GetSystemID(), LSCChannel::solarsystem, "System Channels\\Local", 2, &LSCDB::GetSolarSystemName},
        {client->GetConstellationID(), LSCChannel::constellation, "System Channels\\Constellation", 3,
         &LSCDB::GetConstellationName},
        {client->GetRegionID(), LSCChannel::region, "System Channels\\Region", 4, &LSCDB::GetRegionName},
    };
    for (const Place& place : places) {
        // A session value that is not set names no place.
        if (place.id == 0 || FindChannel(place.id) != nullptr)
            continue;
        // Without the character's row each name is read by its id.
        const std::string motd = haveNames ? names[place.nameIndex] : (mDB.*place.name)(place.id);
        // The channel is made from the name already at hand rather than through _AddPlaceChannel,
        // which would run one more query for each place.
        _AddSystemChannel(place.id, place.type, place.displayName, motd, false);
    }

    std::vector<LSCDB::ChannelRow> stored;
    mDB.GetChannelSubscriptions(charID, stored);
    std::set<uint32_t> storedIDs;
    for (const LSCDB::ChannelRow& row : stored) {
        // Recorded even when the channel is already held, because _MaySee needs the id to show a
        // password channel to a stored member who has not joined yet.
        storedIDs.insert(row.channelID);
        if (FindChannel(row.channelID) == nullptr)
            _AddStoredChannel(row);
    }

    // Only the channels the character is in or may join, each with its member count.
    ChannelInfo info;
    info.lines = new PyList();
    // The map holds the channels of all characters, so without this test a client would be told of
    // other characters' own channels and of places it is not in.
    for (const auto& entry : mChannels)
        if (_MaySee(client, *entry.second, storedIDs))
            info.lines->AddItem(entry.second->EncodeChannelSmall(charID));
    return info.Encode();
}

// Always names channel 1, one of the two that MayJoinByID opens to everyone and that
// Handle_JoinChannels skips for characters older than the rookie age.
PyResult LSCService::Handle_GetRookieHelpChannel(PyCallArgs& call) { return new PyInt(1); }

// Joins several channels in one call and answers with a list of replies, one for each channel
// actually joined. A channel that is refused, unknown or already joined is left out of the list,
// and the others go on.
PyResult LSCService::Handle_JoinChannels(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const char* name = call.CallerName();
    CallJoinChannels args;
    if (!args.Decode(&call.tuple) || args.channels->size() > kMaxChannelsPerCall)
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);

    // A set, so an id sent twice is joined once. All items are read before the first join, so a
    // call refused for a bad item has changed nothing.
    std::set<uint32_t> ids;
    for (const PyRep* item : *args.channels) {
        if (item->IsInt()) {
            ids.insert(UID(item));
        } else if (item->IsTuple()) {
            // The tuple form here is (('name', id),) and nothing else. A tuple of another shape is
            // logged and skipped, while an item that is neither int nor tuple refuses the whole
            // call.
            const PyTuple* t = item->AsTuple();
            if (t->size() == 1 && IsPair(t->GetItem(0)))
                ids.insert(UID(t->GetItem(0)->AsTuple()->GetItem(1)));
            else
                QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", name);
        } else {
            return PyRefuseFN(SERVICE__ERROR, "%s: Bad argument ", name);
        }
    }
    const uint32_t charID = client->GetCharacterID();
    // The character's own channel is joined with each call, even when the client sends an empty
    // list.
    ids.insert(charID);

    std::string passwordText;
    // One password serves the whole call. It is compared only for channels that ask for one, so
    // sending it along with open channels does no harm.
    const std::string* password = nullptr;
    auto named = call.byname.find("password");
    if (named != call.byname.end() && ReadText(named->second, passwordText))
        password = &passwordText;

    RefPtr<Character> character = client->GetChar();
    // Young means that the creation time plus the rookie age still lies ahead of now. Without a
    // character object the answer is no, and the channels 1 and 2 are skipped.
    const bool young = character && GetFileTimeNow() < character->createDateTime() + kRookieAge;

    PyList* answer = new PyList();
    for (const uint32_t id : ids) {
        if (!young && (id == 1 || id == 2))
            continue;
        // The place rules come first: nothing is made for an id the character may not join.
        LSCChannel* held = FindChannel(id);
        if (!MayJoinByID(client, id, held != nullptr ? held->GetType() : TypeOfID(id))) {
            sLog.Error(kLabel, "%s: Character %u may not join channel %u", name, charID, id);
            continue;
        }
        LSCChannel* channel = held != nullptr ? held : _GetOrCreateChannel(client, id);
        if (channel == nullptr) {
            sLog.Error(kLabel, "%s: Couldn't find channel %u", name, id);
            continue;
        }
        // Testing for the live membership first keeps a repeated request from joining twice and
        // from logging a password error for someone who is already in.
        if (channel->IsJoined(charID) || !_MayJoin(client, *channel, password))
            continue;
        // The reply shows the channel as it was before the join.
        ChannelJoinReply reply;
        reply.ChannelID = channel->EncodeID();
        reply.ChannelInfo = channel->EncodeChannelInfo(charID);
        reply.ChannelMods = channel->EncodeChannelMods();
        reply.ChannelChars = channel->EncodeChannelChars();
        // Must follow the encoding above, or the joining character would appear in its own reply's
        // member list.
        channel->JoinChannel(client);
        _StoreMembership(client, id);
        answer->AddItem(reply.Encode());
    }
    return answer;
}

// Takes away the stored membership as well as the live one. This is a deliberate leave, unlike
// CharacterLogout, which does not touch the stored row here.
void LSCService::_LeaveChannel(Client* client, LSCChannel& channel)
{
    const uint32_t charID = client->GetCharacterID();
    const uint32_t id = channel.GetChannelID();
    // Done even when the character is not joined at the moment, so a membership left from an
    // earlier session can be given up too.
    if (mDB.IsChannelSubscribedByThisChar(charID, id))
        mDB.RemoveChannelSubscriptionFromDatabase(id, charID);
    // A stored temporary channel goes with its last member.
    if (channel.IsJoined(charID) && channel.GetMemberCount() == 1 && channel.GetTemporary() != 0 &&
        id >= LSCDB::kFirstPlayerChannelID)
        mDB.RemoveChannelFromDatabase(id);
    // Has to come last: the test above needs a member count that still includes the leaver, where
    // 1 means that nobody else remains.
    channel.LeaveChannel(client);
}

PyResult LSCService::Handle_LeaveChannel(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    const char* name = call.CallerName();
    CallLeaveChannel args;
    uint32_t id = 0;
    if (!args.Decode(&call.tuple) || !ReadDesignator(args.channel, false, id))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    // An id that is not held is no error: the client gets the same empty answer as after a real
    // leave.
    if (LSCChannel* channel = FindChannel(id))
        _LeaveChannel(call.client, *channel);
    return nullptr;
}

PyResult LSCService::Handle_LeaveChannels(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    const char* name = call.CallerName();
    CallLeaveChannels args;
    if (!args.Decode(&call.tuple)) {
        QLOG(LSC__ERROR, "Unable to parse arguments to LeaveChannels");
        return nullptr;
    }
    if (args.channels->size() > kMaxChannelsPerCall)
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    // Ids are collected first and looked up one by one afterwards, so a duplicate is left only
    // once. Unlike in Handle_JoinChannels, an unreadable item of any kind is only logged and the
    // rest are still left.
    std::set<uint32_t> ids;
    for (const PyRep* item : *args.channels) {
        uint32_t id = 0;
        if (ReadDesignator(item, true, id))
            ids.insert(id);
        else
            QLOG_FN(SERVICE__ERROR, "%s: Bad arguments", name);
    }
    for (const uint32_t id : ids)
        if (LSCChannel* channel = FindChannel(id))
            _LeaveChannel(call.client, *channel);
    return nullptr;
}

PyResult LSCService::Handle_GetMembers(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    const char* name = call.CallerName();
    CallGetMembers args;
    uint32_t id = 0;
    if (!args.Decode(&call.tuple) || !ReadDesignator(args.channel, false, id))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", name);
    LSCChannel* channel = FindChannel(id);
    if (channel == nullptr)
        return nullptr;
    const Client* client = call.client;
    // Holds at most this one id. The query runs only when its result matters, for a password
    // channel the character has not joined; in other cases _MaySee decides without it.
    std::set<uint32_t> stored;
    if (!channel->IsJoined(client->GetCharacterID()) && _Access(client, *channel) == Access::password &&
        mDB.IsChannelSubscribedByThisChar(client->GetCharacterID(), id))
        stored.insert(id);
    if (!_MaySee(client, *channel, stored))
        return PyRefuseError(kLabel, "%s: Not allowed to list the members of channel %u", name, id);
    return channel->EncodeChannelChars();
}

PyResult LSCService::Handle_GetMember(PyCallArgs& call) { return nullptr; }

PyResult LSCService::Handle_AccessControl(PyCallArgs& call) { return new PyInt(1); }

// Takes ownership of the sender, which must come from new and may not be used by the caller
// afterwards. Stored memberships are not removed here, so Handle_GetChannels can offer those
// channels again at the next login.
void LSCService::CharacterLogout(uint32_t charID, OnLSC_SenderInfo* sender)
{
    for (auto& entry : mChannels) {
        LSCChannel& channel = *entry.second;
        // The sender is copied for each channel left, so that the original remains available for
        // the next one and can be deleted once at the end.
        if (channel.IsJoined(charID))
            channel.LeaveChannel(charID, new OnLSC_SenderInfo(*sender));
    }
    delete sender;
}

/************************************************************************/
/* Chat lines                                                           */
/************************************************************************/
PyResult LSCService::ExecuteCommand(Client* client, const std::string& text)
{
    if (mCommands != nullptr)
        return mCommands->Execute(client, text.c_str());
    // Without the GM commands every line is answered as an empty command table
    // would answer it.
    const Seperator args(text.c_str() + 1);
    if (args.argCount() == 0) {
        UserError* err = new UserError("");
        err->AddKeyword("reason", new PyString("Commands: []"));
        throw PyException(err);
    }
    sLog.Error("CommandDispatcher", "Unable to find command '%s' for %s", args.arg(0).c_str(), client->GetName());
    Refuse("Unknown command '%s'", args.arg(0).c_str());
}

// Accepts two shapes of call, told apart by the first item: an integer id followed by a wide
// string, or a structured channel designator decoded by Call_SendMessage. Both end in the same id
// and text, so the limits and the membership test apply equally.
PyResult LSCService::Handle_SendMessage(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const char* name = call.CallerName();
    const PyTuple* args = call.tuple;
    uint32_t id = 0;
    std::string text;
    if (args != nullptr && !args->empty() && args->GetItem(0)->IsInt()) {
        if (args->size() != 2) {
            QLOG(NET__PACKET_ERROR,
                 "LSCService::Handle_SendMessage failed: tuple0 is the wrong size: expected 2, but got %lu",
                 static_cast<unsigned long>(args->size()));
            return nullptr;
        }
        if (!args->GetItem(1)->IsWString())
            return PyRefuseError(kLabel, "%s: Invalid arguments", name);
        id = UID(args->GetItem(0));
        text = args->GetItem(1)->AsWString()->content();
        sLog.Log(kLabel, "Handle_SendMessage: call is either User-created chat message or bad packet.");
    } else {
        Call_SendMessage message;
        if (args == nullptr || !message.Decode(const_cast<PyTuple*>(args)))
            return PyRefuseError(kLabel, "%s: Invalid arguments", name);
        // Only the id is used from here on. Whatever else the designator says about the channel
        // has no influence on where the line goes.
        id = static_cast<uint32_t>(message.channel.id);
        text = message.message;
        sLog.Log(kLabel, "Handle_SendMessage: call is Corp/Local/Region/Constellation chat.");
    }
    // Measured in characters, so a line in a script of two or three bytes per character may be as
    // long as one in plain Latin letters.
    if (TextLength(text) > kMaxMessageLength) {
        sLog.Error(kLabel, "%s: Chat line of %zu characters refused", name, TextLength(text));
        throw PyException(MakeCustomError("A chat message can have at most %u characters.", kMaxMessageLength));
    }
    LSCChannel* channel = FindChannel(id);
    if (channel == nullptr)
        return PyRefuseError(kLabel, "%s: Couldn't find channel %u", name, id);
    // Live membership is required. A stored membership or the right to join is not enough, so the
    // client has to call Handle_JoinChannels or Handle_CreateChannel first.
    if (!channel->IsJoined(client->GetCharacterID())) {
        sLog.Error(kLabel, "%s: Not a member of channel %u", name, id);
        throw PyException(MakeCustomError("You are not a member of this channel."));
    }
    channel->SendMessage(client, text, false);
    return new PyInt(1);
}

/************************************************************************/
/* Making, configuring and destroying channels                          */
/************************************************************************/
PyRep* LSCService::_CreateReply(const LSCChannel& channel, uint32_t charID) const
{
    ChannelCreateReply reply;
    reply.ChannelInfo = channel.EncodeChannelInfo(charID);
    reply.ChannelMods = channel.EncodeChannelMods();
    reply.ChannelChars = channel.EncodeChannelChars();
    return reply.Encode();
}

// Serves three requests chosen by named flags and tested in this order: create, joinExisting,
// temporary. A create finishes in its own branch, while the other two pick a channel and share the
// join at the end.
PyResult LSCService::Handle_CreateChannel(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const char* name = call.CallerName();
    const uint32_t charID = client->GetCharacterID();
    Call_SingleWStringSoftArg arg;
    if (!arg.Decode(&call.tuple))
        return PyRefuseError(kLabel, "%s: Invalid arguments", name);
    const std::string& channelName = arg.arg;
    if (TextLength(channelName) > kMaxChannelNameLength) {
        sLog.Error(kLabel, "%s: Channel name of %zu characters refused", name, TextLength(channelName));
        throw PyException(MakeCustomError("A channel name can have at most %u characters.", kMaxChannelNameLength));
    }

    LSCChannel* channel = nullptr;
    if (NamedFlag(call, "create")) {
        if (!mDB.IsChannelNameAvailable(channelName)) {
            sLog.Error(kLabel, "%s: Error creating new chat channel: channel name '%s' already exists.", name,
                       channelName.c_str());
            return PyRefuseError(kLabel, "%s: Error creating new chat channel", name);
        }
        const uint32_t id = _NextChannelID();
        // Stored first, the channel row and the creator's membership together; any
        // stale membership of the id goes.
        bool stored = false;
        if (id != 0) {
            DBTransaction transaction;
            // The steps are chained so that the first failure stops the rest, and Commit is
            // reached only when all rows are written.
            stored = transaction.Begun() && mDB.RemoveChannelFromDatabase(id) &&
                     mDB.WriteNewChannelToDatabase(id, channelName, charID, 0, kSystemMode) &&
                     mDB.WriteNewChannelSubscriptionToDatabase(charID, id, client->GetCorporationID(),
                                                               client->GetAllianceID(), kMemberRole, 0) &&
                     transaction.Commit();
        }
        if (!stored)
            return PyRefuseError(kLabel, "%s: Error creating new chat channel", name);
        // The owner is the creator, as stored.
        channel = _AddChannel(id, LSCChannel::normal, charID, channelName, "", "", false, "", false, kSystemCSPA, 0,
                              kSystemMode);
        // No rights test is needed here: the creator owns the channel and it has no password yet.
        channel->JoinChannel(client);
        return _CreateReply(*channel, charID);
    }

    // The lookup is by name, so a channel nobody has open is found through its row and then loaded
    // into memory.
    if (NamedFlag(call, "joinExisting")) {
        // With temporary set as well, the named channel is joined.
        if (mDB.IsChannelNameAvailable(channelName))
            return PyRefuseError(kLabel, "%s: Unable to join channel '%s', this channel does not exist.", name,
                                 channelName.c_str());
        LSCDB::ChannelRow row;
        if (!mDB.GetChannelInformation(channelName, row))
            return PyRefuseError(kLabel, "%s: Error creating new chat channel", name);
        // A held channel is preferred to the row, since it carries the current members.
        channel = FindChannel(row.channelID);
        // As in Handle_JoinChannels, the place rules are asked before the channel is made, so a
        // refused request leaves nothing in the map.
        if (!MayJoinByID(client, row.channelID, channel != nullptr ? channel->GetType() : TypeOfID(row.channelID))) {
            sLog.Error(kLabel, "%s: Character %u may not join channel %u", name, charID, row.channelID);
            Refuse("You may not join the channel '%s'.", channelName.c_str());
        }
        if (channel == nullptr)
            channel = _AddStoredChannel(row);
    } else if (NamedFlag(call, "temporary")) {
        // The creator is the owner, so the shared join below asks for no password. The row is
        // written first, and when that fails no channel appears in memory.
        const uint32_t id = _NextChannelID();
        if (id == 0 || !mDB.WriteNewChannelToDatabase(id, channelName, charID, 1, kSystemMode))
            return PyRefuseError(kLabel, "%s: Error creating new Temporary chat channel", name);
        channel = _AddChannel(id, LSCChannel::normal, charID, channelName, "", "", false, "", false, 0, 1, 0);
    } else {
        return PyRefuseError(kLabel, "%s: Malformed packet: 'create' field in byname map is missing.", name);
    }

    // Guards the shared path: joining again would store and announce nothing useful, so it is
    // refused before any password is looked at.
    if (channel->IsJoined(charID))
        return PyRefuseError(kLabel,
                             "%s: ERROR: Character %u tried to join/create channel '%s'.  The packet format was "
                             "unexpected.",
                             name, charID, channel->GetDisplayName().c_str());
    std::string passwordText;
    const std::string* password = nullptr;
    auto named = call.byname.find("password");
    if (named != call.byname.end() && ReadText(named->second, passwordText))
        password = &passwordText;
    if (!_MayJoin(client, *channel, password))
        Refuse("You may not join the channel '%s'.", channelName.c_str());
    // A temporary channel gets no membership row on this path, so being in it does not carry over
    // to the next login.
    if (channel->GetTemporary() == 0)
        _StoreMembership(client, channel->GetChannelID());
    channel->JoinChannel(client);
    return _CreateReply(*channel, charID);
}

// Changes name, member list flag, message of the day and password in one call. All given values
// are applied together or, after any refusal, none of them.
PyResult LSCService::Handle_Configure(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const char* name = call.CallerName();
    const PyTuple* args = call.tuple;
    if (args == nullptr || args->empty() || !args->GetItem(0)->IsInt())
        return PyRefuseError(kLabel, "%s: Tuple contained wrong type: '%s'", name,
                             args == nullptr ? "NULL"
                             : args->empty() ? args->TypeName()
                                             : args->GetItem(0)->TypeName());
    if (call.byname.empty())
        return PyRefuseError(kLabel, "%s: byname std::map contained zero elements, expected at least one.", name);
    const uint32_t id = UID(args->GetItem(0));
    LSCChannel* channel = FindChannel(id);
    if (channel == nullptr)
        return PyRefuseError(kLabel, "%s: Handle_Configure Couldn't find channel %u", name, id);
    if (!_MayAdminister(client, *channel)) {
        sLog.Error(kLabel, "%s: Not allowed to configure channel %u", name, id);
        throw PyException(MakeCustomError("Only the channel's owner may configure it."));
    }

    // Every argument is checked before anything changes.
    std::string displayName = channel->GetDisplayName();
    bool memberless = channel->GetMemberless();
    std::string motd = channel->GetMOTD();
    std::string password = channel->GetPassword();
    // Null means the argument was not sent, which is different from sending an empty string: an
    // empty motd clears the message, a missing one keeps it.
    auto find = [&call](const char* key) -> const PyRep* {
        auto it = call.byname.find(key);
        return it != call.byname.end() ? it->second : nullptr;
    };
    if (const PyRep* v = find("displayName")) {
        if (!v->IsWString())
            return PyRefuseError(kLabel, "%s: displayName contained wrong type: '%s'", name, v->TypeName());
        displayName = v->AsWString()->content();
        if (TextLength(displayName) > kMaxChannelNameLength)
            throw PyException(MakeCustomError("A channel name can have at most %u characters.", kMaxChannelNameLength));
        // Names stay unique.
        if (!mDB.IsChannelNameAvailable(displayName, id)) {
            sLog.Error(kLabel, "%s: Channel %u may not take the name '%s' of another channel", name, id,
                       displayName.c_str());
            Refuse("A channel named '%s' exists already.", displayName.c_str());
        }
    }
    if (const PyRep* v = find("memberless")) {
        if (!v->IsInt())
            return PyRefuseError(kLabel, "%s: memberless contained wrong type: '%s'", name, v->TypeName());
        // Any integer other than 0 switches the flag on, so 2 counts the same as 1. A Boolean is
        // refused by the type test above.
        memberless = v->AsInt()->value() != 0;
    }
    if (const PyRep* v = find("motd")) {
        if (!v->IsWString())
            return PyRefuseError(kLabel, "%s: motd contained wrong type: '%s'", name, v->TypeName());
        motd = v->AsWString()->content();
        if (TextLength(motd) > kMaxMOTDLength)
            throw PyException(MakeCustomError("A message of the day can have at most %u characters.", kMaxMOTDLength));
    }
    // A new password is looked at only when the old one is sent along; newPassword alone changes
    // nothing. A wrong old password refuses the whole call, including a new name or message sent
    // with it.
    if (const PyRep* old = find("oldPassword")) {
        bool matches;
        if (old->IsWString())
            matches = ChannelPasswordMatches(old->AsWString()->content(), channel->GetPassword());
        else if (old->IsNone())
            matches = channel->GetPassword().empty();
        else
            return PyRefuseError(kLabel, "%s: oldPassword is of an unexpected type: '%s'", name, old->TypeName());
        if (!matches)
            return PyRefuseError(kLabel, "%s: incorrect oldPassword supplied. Password NOT changed.", name);
        if (const PyRep* v = find("newPassword")) {
            if (!v->IsWString())
                return PyRefuseError(kLabel, "%s: newPassword contained wrong type: '%s'", name, v->TypeName());
            const std::string& clear = v->AsWString()->content();
            if (TextLength(clear) > kMaxPasswordLength)
                throw PyException(MakeCustomError("A password can have at most %u characters.", kMaxPasswordLength));
            password = HashChannelPassword(clear);
            // An empty result for a non-empty password means that hashing failed. Storing it would
            // remove the protection, because _Access reads an empty password as none.
            if (password.empty() && !clear.empty())
                return PyRefuseError(kLabel, "%s: Unable to keep the new password of channel %u", name, id);
        }
    }

    // Memory follows the database: the old values come back when the row cannot be written.
    const std::string oldName = channel->GetDisplayName(), oldMotd = channel->GetMOTD(),
                      oldPassword = channel->GetPassword();
    const bool oldMemberless = channel->GetMemberless();
    // The update below takes its values from the channel object, so the setters have to run before
    // it and be undone if it fails.
    channel->SetDisplayName(displayName);
    channel->SetMemberless(memberless);
    channel->SetMOTD(motd);
    channel->SetPassword(password);
    if (!mDB.UpdateChannelConfigureInfo(*channel)) {
        channel->SetDisplayName(oldName);
        channel->SetMemberless(oldMemberless);
        channel->SetMOTD(oldMotd);
        channel->SetPassword(oldPassword);
        return PyRefuseError(kLabel, "%s: Unable to store the configuration of channel %u", name, id);
    }
    return _CreateReply(*channel, client->GetCharacterID());
}

// Works from the outside in: the stored rows, then the members, then the object itself. A failure
// in the database stops it before anyone has been put out of the channel.
PyResult LSCService::Handle_DestroyChannel(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    Client* client = call.client;
    const char* name = call.CallerName();
    Call_SingleIntegerArg arg;
    if (!arg.Decode(&call.tuple))
        return PyRefuseError(kLabel, "%s: Invalid arguments", name);
    const uint32_t id = static_cast<uint32_t>(arg.arg);
    LSCChannel* channel = FindChannel(id);
    if (channel == nullptr)
        return PyRefuseError(kLabel, "%s: Couldn't find channel %u", name, id);
    if (!_MayAdminister(client, *channel)) {
        sLog.Error(kLabel, "%s: Not allowed to destroy channel %u", name, id);
        throw PyException(MakeCustomError("Only the channel's owner may destroy it."));
    }
    if (!mDB.RemoveChannelFromDatabase(id))
        return PyRefuseError(kLabel, "%s: Unable to remove the stored channel %u", name, id);
    // The channel must still be whole at this point, because the members are told through it and
    // their ids are read from it afterwards.
    channel->Evacuate(client);
    // No client keeps a channel that is gone.
    const std::vector<uint32_t> members = channel->GetMemberIDs();
    std::vector<Client*> clients;
    entityList().GetClients(std::set<uint32_t>(members.begin(), members.end()), clients);
    // Clients keep plain pointers in their channel sets, which CharacterMoved follows. Each one
    // has to be taken out before the object is destroyed, or it would point to freed memory.
    for (Client* member : clients)
        member->ChannelLeft(channel);
    // Destroys the channel, so the local pointer must not be used after this line.
    _DeleteChannel(id);
    return nullptr;
}

// Expects the invited character's id first and the channel's id second; further items are ignored.
// Both types are checked before UID reads them, and the channel must already be held, since an
// invitation does not load one from its row.
PyResult LSCService::Handle_Invite(PyCallArgs& call)
{
    REQUIRE_CHARACTER(call);
    const char* name = call.CallerName();
    const PyTuple* args = call.tuple;
    if (args == nullptr || args->size() < 2)
        return PyRefuseError(kLabel, "%s: call.tuple is of the wrong type: '%s'.  Expected PyTuple type.", name,
                             args == nullptr ? "NULL" : args->TypeName());
    if (!args->GetItem(1)->IsInt())
        return PyRefuseError(kLabel, "%s: call.tuple->GetItem(1) is of the wrong type: '%s'.  Expected PyInt type.",
                             name, args->GetItem(1)->TypeName());
    if (!args->GetItem(0)->IsInt())
        return PyRefuseError(kLabel, "%s: call.tuple->GetItem(0) is of the wrong type: '%s'.  Expected PyInt type.",
                             name, args->GetItem(0)->TypeName());
    const uint32_t invited = UID(args->GetItem(0));
    const uint32_t id = UID(args->GetItem(1));
    LSCChannel* channel = FindChannel(id);
    if (channel == nullptr)
        return PyRefuseError(kLabel, "%s: Cannot find channel %u.", name, id);
    // Looks at the live membership only, so a stored member who is not in the channel at the
    // moment passes this test.
    if (channel->IsJoined(invited))
        return PyRefuseError(kLabel, "%s: Character %u is already joined to channel %u.", name, invited, id);
    return new PyInt(1);
}
