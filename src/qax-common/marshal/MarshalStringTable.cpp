/*
 * Maps a fixed list of texts to one-byte numbers and back, so that a writer can send a number in
 * place of a listed text. The constructor builds an open-addressed hash table over the list and
 * keeps the entries' lengths and first eight bytes beside it. A search by text uses these to turn
 * down candidates cheaply, while a search by number indexes the list directly. Numbers start at 1,
 * and 0 means that a text is not listed.
 */
#include "qax-common/marshal/MarshalStringTable.h"

#include <cstring>

// An entry's position plus one is its number, so inserting, removing or reordering entries changes
// what the numbers mean to a reader. Matching is by exact bytes: locationID is 44 and locationid
// is 134. The constructor measures every slot, so the array size must equal the number of entries;
// a spare slot would hold a null pointer.
const char* const MarshalStringTable::sTable[MarshalStringTable::StringTableSize] = {
    "*corpid",  // 1
    "*locationid",
    "age",
    "Asteroid",
    "authentication",
    "ballID",
    "solvane",
    "bloodlineID",
    "capacity",
    "categoryID",
    "character",  // 11
    "characterID",
    "characterName",
    "characterType",
    "charID",
    "chatx",
    "clientID",
    "config",
    "contraband",
    "corporationDateTime",
    "corporationID",  // 21
    "createDateTime",
    "customInfo",
    "description",
    "divisionID",
    "DoDestinyUpdate",
    "dogmaIM",
    "QAX System",
    "flag",
    "foo.SlimItem",
    "gangID",  // 31
    "Zudizi",
    "gender",
    "graphicID",
    "groupID",
    "header",
    "idName",
    "invbroker",
    "itemID",
    "items",
    "jumps",  // 41
    "line",
    "lines",
    "locationID",
    "locationName",
    "macho.CallReq",
    "macho.CallRsp",
    "macho.MachoAddress",
    "macho.Notification",
    "macho.SessionChangeNotification",
    "modules",  // 51
    "name",
    "objectCaching",
    "objectCaching.CachedObject",
    "OnChatJoin",
    "OnChatLeave",
    "OnChatSpeak",
    "OnGodmaShipEffect",
    "OnItemChange",
    "OnModuleAttributeChange",
    "OnMultiEvent",  // 61
    "orbitID",
    "ownerID",
    "ownerName",
    "quantity",
    "raceID",
    "RowClass",
    "securityStatus",
    "Sentry Gun",
    "sessionchange",
    "singleton",  // 71
    "skillEffect",
    "squadronID",
    "typeID",
    "used",
    "userID",
    "util.CachedObject",
    "util.IndexRowset",
    "util.Moniker",
    "util.Row",
    "util.Rowset",  // 81
    "*multicastID",
    "AddBalls",
    "AttackHit3",
    "AttackHit3R",
    "AttackHit4R",
    "DoDestinyUpdates",
    "GetLocationsEx",
    "InvalidateCachedObjects",
    "JoinChannel",
    "LSC",  // 91
    "LaunchMissile",
    "LeaveChannel",
    "OID+",
    "OID-",
    "OnAggressionChange",
    "OnCharGangChange",
    "OnCharNoLongerInStation",
    "OnCharNowInStation",
    "OnDamageMessage",
    "OnDamageStateChange",  // 101
    "OnEffectHit",
    "OnGangDamageStateChange",
    "OnLSC",
    "OnSpecialFX",
    "OnTarget",
    "RemoveBalls",
    "SendMessage",
    "SetMaxSpeed",
    "SetSpeedFraction",
    "TerminalExplosion",  // 111
    "address",
    "alert",
    "allianceID",
    "allianceid",
    "bid",
    "bookmark",
    "bounty",
    "channel",
    "charid",
    "constellationid",  // 121
    "corpID",
    "corpid",
    "corprole",
    "damage",
    "duration",
    "effects.Laser",
    "gangid",
    "gangrole",
    "hqID",
    "issued",  // 131
    "jit",
    "languageID",
    "locationid",
    "machoVersion",
    "marketProxy",
    "minVolume",
    "orderID",
    "price",
    "range",
    "regionID",  // 141
    "regionid",
    "role",
    "rolesAtAll",
    "rolesAtBase",
    "rolesAtHQ",
    "rolesAtOther",
    "shipid",
    "sn",
    "solarSystemID",
    "solarsystemid",  // 151
    "solarsystemid2",
    "source",
    "splash",
    "stationID",
    "stationid",
    "target",
    "userType",
    "userid",
    "volEntered",
    "volRemaining",  // 161
    "weapon",
    "agent.missionTemplatizedContent_BasicKillMission",
    "agent.missionTemplatizedContent_ResearchKillMission",
    "agent.missionTemplatizedContent_StorylineKillMission",
    "agent.missionTemplatizedContent_GenericStorylineKillMission",
    "agent.missionTemplatizedContent_BasicCourierMission",
    "agent.missionTemplatizedContent_ResearchCourierMission",
    "agent.missionTemplatizedContent_StorylineCourierMission",
    "agent.missionTemplatizedContent_GenericStorylineCourierMission",
    "agent.missionTemplatizedContent_BasicTradeMission",  // 171
    "agent.missionTemplatizedContent_ResearchTradeMission",
    "agent.missionTemplatizedContent_StorylineTradeMission",
    "agent.missionTemplatizedContent_GenericStorylineTradeMission",
    "agent.offerTemplatizedContent_BasicExchangeOffer",
    "agent.offerTemplatizedContent_BasicExchangeOffer_ContrabandDemand",
    "agent.offerTemplatizedContent_BasicExchangeOffer_Crafting",
    "agent.LoyaltyPoints",
    "agent.ResearchPoints",
    "agent.Credits",
    "agent.Item",  // 181
    "agent.Entity",
    "agent.Objective",
    "agent.FetchObjective",
    "agent.EncounterObjective",
    "agent.DungeonObjective",
    "agent.TransportObjective",
    "agent.Reward",
    "agent.TimeBonusReward",
    "agent.MissionReferral",
    "agent.Location",  // 191
    "agent.StandardMissionDetails",
    "agent.OfferDetails",
    "agent.ResearchMissionDetails",
    "agent.StorylineMissionDetails",
};

MarshalStringTable::MarshalStringTable() : mPlaces(), mLengths(), mLengthSet(0), mMaxLength(0)
{
    // Here i is the stored number, not the array position, because 0 in mPlaces marks a free
    // place. Being a uint8_t, it also limits the table to 254 entries: with 255 the loop condition
    // would hold forever.
    for (uint8_t i = 1; i <= StringTableSize; ++i) {
        const char* s = sTable[i - 1];
        const size_t len = std::strlen(s);
        mLengths[i - 1] = static_cast<uint8_t>(len);
        mHeads[i - 1] = _Head(s, len);
        // One bit stands for a length modulo 64. The longest entry has 65 characters and sets bit
        // 1, which a one-character text would share, but LookupIndex has already turned that text
        // away for being shorter than 2.
        mLengthSet |= uint64_t(1) << (len & 63);
        if (len > mMaxLength)
            mMaxLength = len;
        size_t at = _Hash(s, len) & (kPlaces - 1);
        // Linear probing: a taken place sends the entry to the next one, wrapping at the end. The
        // mask needs kPlaces to be a power of two, and it must exceed the number of entries.
        while (mPlaces[at] != 0)
            at = (at + 1) & (kPlaces - 1);
        mPlaces[at] = i;
    }
}

// The length must be at least 1, because the last byte is read at len - 1.
uint32_t MarshalStringTable::_Hash(const char* str, size_t len)
{
    // The length and a few bytes tell the entries apart well enough to find a text
    // without reading all of it twice.
    const uint32_t first = static_cast<uint8_t>(str[0]);
    const uint32_t middle = static_cast<uint8_t>(str[len / 2]);
    const uint32_t last = static_cast<uint8_t>(str[len - 1]);
    uint32_t h = static_cast<uint32_t>(len) * 0x9E3779B1u;
    h ^= first * 0x85EBCA6Bu;
    h ^= middle * 0xC2B2AE35u;
    h ^= last * 0x27D4EB2Fu;
    // Callers keep only the low bits, so the upper half is folded down to let it influence the
    // place.
    return h ^ (h >> 15);
}

// Bytes past the end of a short text stay zero, so "age" gives its three letters followed by five
// zero bytes. Both sides of a comparison are built here, which makes byte order irrelevant.
uint64_t MarshalStringTable::_Head(const char* str, size_t len)
{
    uint64_t head = 0;
    std::memcpy(&head, str, len < 8 ? len : 8);
    return head;
}

uint8_t MarshalStringTable::LookupIndex(const std::string& str) const
{
    const size_t len = str.size();
    // Most strings have a length no entry has.
    if (len < 2 || len > mMaxLength || (mLengthSet & (uint64_t(1) << (len & 63))) == 0)
        return 0;
    const uint64_t head = _Head(str.data(), len);
    // Follows the same probe sequence as the constructor. Reaching a free place proves the text
    // absent, so the loop relies on at least one place staying free.
    for (size_t at = _Hash(str.data(), len) & (kPlaces - 1);; at = (at + 1) & (kPlaces - 1)) {
        const uint8_t i = mPlaces[at];
        if (i == 0)
            return 0;
        // Up to 8 bytes, equal lengths and heads already prove a match. The length is needed as
        // well, since zero padding looks the same as zero bytes inside the text.
        if (mLengths[i - 1] == len && mHeads[i - 1] == head &&
            (len <= 8 || std::memcmp(sTable[i - 1] + 8, str.data() + 8, len - 8) == 0))
            return i;
    }
}

uint8_t MarshalStringTable::LookupIndex(const char* str) const { return LookupIndex(std::string(str)); }

const char* MarshalStringTable::GetString(uint8_t index) const
{
    // Index 0 wraps to 255, so a single comparison rejects both 0 and numbers past the end of the
    // table.
    const uint8_t i = static_cast<uint8_t>(index - 1);
    return i >= StringTableSize ? nullptr : sTable[i];
}

// On an unknown index the result is null and length keeps its old value.
const char* MarshalStringTable::GetString(uint8_t index, size_t& length) const
{
    const uint8_t i = static_cast<uint8_t>(index - 1);
    if (i >= StringTableSize)
        return nullptr;
    length = mLengths[i];
    return sTable[i];
}
