#ifndef QAX_QAXSERVER_CHAT_LSCCHANNEL_H
#define QAX_QAXSERVER_CHAT_LSCCHANNEL_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class Client;
class LSCChannel;
class LSCService;
class OnLSC_SenderInfo;
class PyList;
class PyObject;
class PyRep;
class PyTuple;

// One member of a channel, as it was when the character joined.
struct LSCChannelChar {
    uint32_t corpID = 0;
    uint32_t charID = 0;
    std::string charName;
    uint32_t allianceID = 0;
    uint32_t warFactionID = 0;
    // The low 32 bits of the account role mask.
    uint32_t role = 0;
    uint32_t extra = 0;
};

// One moderation entry. Nothing adds any yet; the empty list is still sent.
struct LSCChannelMod {
    uint32_t accessor = 0;
    uint32_t mode = 0;
    int64_t untilWhen = 0;
    uint32_t originalMode = 0;
    std::string admin;
    std::string reason;
};

// A chat channel held by the chat service: its configuration, its members by
// character id (ascending) and its moderation list. Every chat event goes to the
// members as an "OnLSC" notification whose id type is the channel type's name.
// The password field holds the stored hash of the password ("" for none); it is
// never put into a row sent to a client. Main thread only.
class LSCChannel
{
public:
    enum Type : uint32_t { normal = 0, corp = 1, solarsystem = 2, region = 3, constellation = 4 };

    // Null texts are taken as empty.
    LSCChannel(LSCService* service, uint32_t channelID, Type type, uint32_t ownerID, const char* displayName,
               const char* motd, const char* comparisonKey, bool memberless, const char* password, bool mailingList,
               uint32_t cspa, uint32_t temporary, uint32_t mode);
    virtual ~LSCChannel();
    LSCChannel(const LSCChannel&) = delete;
    LSCChannel& operator=(const LSCChannel&) = delete;

    uint32_t GetChannelID() const { return mChannelID; }
    Type GetType() const { return mType; }
    uint32_t GetOwnerID() const { return mOwnerID; }
    const std::string& GetDisplayName() const { return mDisplayName; }
    const std::string& GetMOTD() const { return mMOTD; }
    const std::string& GetComparisonKey() const { return mComparisonKey; }
    bool GetMemberless() const { return mMemberless; }
    const std::string& GetPassword() const { return mPassword; }
    bool GetMailingList() const { return mMailingList; }
    uint32_t GetCSPA() const { return mCSPA; }
    uint32_t GetTemporary() const { return mTemporary; }
    uint32_t GetMode() const { return mMode; }
    uint32_t GetMemberCount() const { return static_cast<uint32_t>(mChars.size()); }

    // Each changes only the channel in memory.
    void SetOwnerID(uint32_t ownerID) { mOwnerID = ownerID; }
    void SetDisplayName(const std::string& name) { mDisplayName = name; }
    void SetMOTD(const std::string& motd) { mMOTD = motd; }
    void SetComparisonKey(const std::string& key) { mComparisonKey = key; }
    void SetMemberless(bool memberless) { mMemberless = memberless; }
    // The stored hash of the new password ("" for none).
    void SetPassword(const std::string& passwordHash) { mPassword = passwordHash; }
    void SetMailingList(bool mailingList) { mMailingList = mailingList; }
    void SetCSPA(uint32_t cspa) { mCSPA = cspa; }
    void SetTemporary(uint32_t temporary) { mTemporary = temporary; }
    void SetMode(uint32_t mode) { mMode = mode; }

    // "normal", "corpid", "solarsystemid2", "regionid", "constellationid" (else "unknown").
    const char* GetTypeString() const;
    bool IsJoined(uint32_t charID) const { return mChars.count(charID) != 0; }
    // The members' character ids, ascending.
    std::vector<uint32_t> GetMemberIDs() const;

    /* Encodings; each answers a new tree. */
    // An Integer for a normal channel, else the (type name, id) designator.
    PyRep* EncodeID() const;
    // The channel-list row for the asking character.
    PyList* EncodeChannelSmall(uint32_t charID) const;
    // The join/create row for the asking character.
    PyObject* EncodeChannelInfo(uint32_t charID) const;
    PyObject* EncodeChannelMods() const;
    PyObject* EncodeChannelChars() const;

    // Adds the client's character (not yet a member) and tells every member, the joiner too.
    void JoinChannel(Client* client);
    // The client's character leaves; every member, the leaver too, is told.
    void LeaveChannel(Client* client);
    // The character leaves as its client goes away; the members that remain are told,
    // from sender (taken over).
    void LeaveChannel(uint32_t charID, OnLSC_SenderInfo* sender);
    // Tells every member that the channel is destroyed; they stay members.
    void Evacuate(Client* client);
    // A chat line from client (see LSCChannel.cpp); in self mode only client hears it,
    // from the system sender. A '#' line runs as a command and is echoed to the speaker
    // only; the command's error passes through (PyException).
    void SendMessage(Client* client, const std::string& text, bool self = false);

    // A new sender record of client's character (the caller owns it).
    static OnLSC_SenderInfo* _MakeSenderInfo(const Client* client);
    // A new record of the system's own sender.
    static OnLSC_SenderInfo* _MakeSystemSenderInfo();

protected:
    template <class Row>
    void _FillRow(Row& row) const;
    // Sends an encoded notification (taken over) to the characters.
    void _Send(PyTuple** payload, const std::set<uint32_t>& characters) const;
    std::set<uint32_t> _Members() const;

    LSCService* const mService;
    uint32_t mOwnerID;
    const uint32_t mChannelID;
    const Type mType;
    std::string mDisplayName;
    std::string mMOTD;
    std::string mComparisonKey;
    bool mMemberless;
    std::string mPassword;
    bool mMailingList;
    uint32_t mCSPA;
    uint32_t mTemporary;
    uint32_t mMode;
    std::vector<LSCChannelMod> mMods;
    std::map<uint32_t, LSCChannelChar> mChars;
};

#endif
