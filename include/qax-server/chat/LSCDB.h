#ifndef QAX_QAXSERVER_CHAT_LSCDB_H
#define QAX_QAXSERVER_CHAT_LSCDB_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class LSCChannel;
class PyRep;

// The stored side of chat and mail: channels and their members, the mailboxes,
// and the name searches of the lookup service. No state of its own; every text
// is escaped here, so callers pass texts as the client sent them. A null row
// set, 0 or false is a failure that has been logged.
class LSCDB
{
public:
    // Player channels take ids from here up.
    static constexpr uint32_t kFirstPlayerChannelID = 200000000;
    // Player characters have ids from here up.
    static constexpr uint32_t kFirstPlayerCharacterID = 140000000;
    // Most rows a name search answers.
    static constexpr uint32_t kMaxLookupRows = 1000;

    /* Name searches: exact compares with "=", otherwise the text is the
       database's regular expression (a bad one fails the search). */
    PyRep* LookupChars(const std::string& name, bool exact);
    PyRep* LookupOwners(const std::string& name, bool exact);
    PyRep* LookupPlayerChars(const std::string& name, bool exact);
    PyRep* LookupCorporations(const std::string& name);
    PyRep* LookupFactions(const std::string& name);
    PyRep* LookupCorporationTickers(const std::string& ticker);
    PyRep* LookupStations(const std::string& name);
    PyRep* LookupKnownLocationsByGroup(const std::string& name, uint32_t typeID);

    /* Mail. A mailbox is its owner's character id. */
    // The new message id, or 0: the header and the body row are stored together or not at all.
    uint32_t StoreMail(uint32_t senderID, uint32_t recipientID, const std::string& subject, const std::string& body,
                       uint64_t sentTime);
    PyRep* GetMailHeaders(uint32_t channelID);
    // The encoded mail details, or null when the mail is not in that mailbox.
    PyRep* GetMailDetails(uint32_t messageID, uint32_t channelID);
    bool MarkMessageRead(uint32_t messageID, uint32_t channelID);
    // Removes the mail and its body only when it is in that mailbox.
    bool DeleteMessage(uint32_t messageID, uint32_t channelID);

    /* Channels. */
    // Appends the character's, corporation's, solar system's, constellation's and
    // region's names; nothing when the character is missing.
    void GetChannelNames(uint32_t charID, std::vector<std::string>& names);
    // The lowest player channel id that no stored channel has and that is not in
    // held (the channels in memory); 0 on failure or when none is left.
    uint32_t GetNextAvailableChannelID(const std::set<uint32_t>& held = std::set<uint32_t>());
    // Whether no stored channel but except has the name (compared without case).
    bool IsChannelNameAvailable(const std::string& displayName, uint32_t except = 0);
    bool IsChannelIDAvailable(uint32_t channelID);
    bool IsChannelSubscribedByThisChar(uint32_t charID, uint32_t channelID);

    // One stored channel's values; the password is its stored hash ("" for none).
    struct ChannelRow {
        uint32_t channelID = 0;
        std::string displayName;
        std::string motd;
        uint32_t ownerID = 0;
        std::string comparisonKey;
        bool memberless = false;
        std::string password;
        bool mailingList = false;
        uint32_t cspa = 0;
        uint32_t temporary = 0;
        uint32_t mode = 0;
    };
    // False (outputs unchanged) when no channel has that name or id.
    bool GetChannelInformation(const std::string& displayName, ChannelRow& into);
    bool GetChannelInformation(uint32_t channelID, ChannelRow& into);
    // Every stored channel the character is a stored member of; into is not cleared.
    void GetChannelSubscriptions(uint32_t charID, std::vector<ChannelRow>& into);
    // False (outputs unchanged) when the channel has no stored row.
    bool GetChannelInfo(uint32_t channelID, std::string& displayName, std::string& motd);
    // The first channel whose comparison key matches the regular expression; 0 when none.
    uint32_t GetChannelIDFromComparisonKey(const std::string& key);

    // "Unknown <id>" when the name is not found.
    std::string GetRegionName(uint32_t id);
    std::string GetConstellationName(uint32_t id);
    std::string GetSolarSystemName(uint32_t id);
    std::string GetCorporationName(uint32_t id);

    bool WriteNewChannelSubscriptionToDatabase(uint32_t charID, uint32_t channelID, uint32_t corpID,
                                               uint32_t allianceID, uint32_t role, uint32_t extra);
    bool WriteNewChannelToDatabase(uint32_t channelID, const std::string& displayName, uint32_t ownerID,
                                   uint32_t temporary, uint32_t mode);
    bool UpdateChannelConfigureInfo(const LSCChannel& channel);
    bool RemoveChannelSubscriptionFromDatabase(uint32_t channelID, uint32_t charID);
    bool RemoveChannelFromDatabase(uint32_t channelID);

protected:
    // select (up to the column the text is matched on) RLIKE text, then extra;
    // function names the caller in the error line.
    PyRep* _RegexLookup(const char* function, const char* select, const std::string& text,
                        const std::string& extra = "");
    std::string _GetChannelName(uint32_t id, const char* table, const char* column, const char* key);
    bool _ReadChannel(const char* where, const std::string& missing, ChannelRow& into);
};

#endif
