#ifndef QAX_QAXSERVER_CHAT_LSCSERVICE_H
#define QAX_QAXSERVER_CHAT_LSCSERVICE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qax-server/chat/LSCChannel.h"
#include "qax-server/chat/LSCDB.h"
#include "qax-server/core/PyService.h"

class CommandExecutor;
class EntityList;
struct SpaceClassHooks;

// "LSC": the chat channels held in memory (made on first use from the id or from
// their stored rows), joining, leaving, talking, the channels players make,
// configure and destroy, and the mailboxes. Main thread only.
//
// Who may do what:
//  - a corporation channel is joined by the corporation's members, a local,
//    constellation or region channel by the characters in that place; a channel
//    id below the player channels (a character, corporation or alliance id) only
//    by that character or by the members of that corporation or alliance; a
//    player channel only when it is held or stored, and, when it has a password,
//    with that password (the named argument "password"), by its owner or by a
//    character already a stored member;
//  - a channel's members and member count are shown to its members and to the
//    characters that may join it (a password channel: that joined it before);
//  - a character whose place or corporation changes leaves the channels it may no
//    longer join;
//  - posting needs membership;
//  - configuring and destroying need the channel's owner (a character's own
//    channel is its own) or an operator (an account role holding kOperatorRole).
class LSCService : public PyService
{
public:
    /* Limits, in characters of UTF-8 text. Longer is refused, never cut. */
    static constexpr uint32_t kMaxMessageLength = 1000;
    static constexpr uint32_t kMaxChannelNameLength = 100;
    static constexpr uint32_t kMaxMOTDLength = 4000;
    static constexpr uint32_t kMaxPasswordLength = 100;
    static constexpr uint32_t kMaxMailSubjectLength = 255;
    static constexpr uint32_t kMaxMailBodyLength = 8000;
    // Most channel designators of one JoinChannels or LeaveChannels.
    static constexpr uint32_t kMaxChannelsPerCall = 100;
    // Most recipients of one mail, and message ids of one mark or delete.
    static constexpr uint32_t kMaxMailRecipients = 50;
    static constexpr uint32_t kMaxMessagesPerCall = 500;
    // The account role bit of the server's operators (the game masters' command role).
    static constexpr uint64_t kOperatorRole = 0x20;
    // Characters created less than this long ago (file time) may join channels 1 and 2.
    static constexpr uint64_t kRookieAge = 25920000000000ULL;

    // commands runs the '#' lines; null until the GM commands are there (such a line
    // is then refused as an unknown command).
    LSCService(PyServiceMgr* mgr, CommandExecutor* commands);
    // Deletes every channel without telling anybody.
    ~LSCService() override;

    EntityList& entityList() const;
    // The characters of a UTF-8 text, as the limits count them.
    static size_t TextLength(const std::string& text);

    PyResult Handle_GetChannels(PyCallArgs& call);
    PyResult Handle_GetRookieHelpChannel(PyCallArgs& call);
    PyResult Handle_JoinChannels(PyCallArgs& call);
    PyResult Handle_LeaveChannels(PyCallArgs& call);
    PyResult Handle_LeaveChannel(PyCallArgs& call);
    PyResult Handle_CreateChannel(PyCallArgs& call);
    PyResult Handle_Configure(PyCallArgs& call);
    PyResult Handle_DestroyChannel(PyCallArgs& call);
    PyResult Handle_GetMembers(PyCallArgs& call);
    PyResult Handle_GetMember(PyCallArgs& call);
    PyResult Handle_SendMessage(PyCallArgs& call);
    PyResult Handle_Invite(PyCallArgs& call);
    PyResult Handle_AccessControl(PyCallArgs& call);
    PyResult Handle_GetMyMessages(PyCallArgs& call);
    PyResult Handle_GetMessageDetails(PyCallArgs& call);
    PyResult Handle_Page(PyCallArgs& call);
    PyResult Handle_MarkMessagesRead(PyCallArgs& call);
    PyResult Handle_DeleteMessages(PyCallArgs& call);

    /* For other areas. */
    // Makes the solar system's local channel when it is not held (a system's boot).
    void CreateSystemChannel(uint32_t systemID);
    // Takes the character out of every held channel as its client goes away; the
    // remaining members are told from sender (taken over). Stored rows stay.
    void CharacterLogout(uint32_t charID, OnLSC_SenderInfo* sender);
    // The character's place or corporation changed: it leaves, as by call, every channel
    // it may no longer join (its stored row goes too). The new place's channels are
    // joined as before, by the game client.
    void CharacterMoved(Client* client);
    // Runs a '#' chat line as a GM command; throws the command's refusal.
    PyResult ExecuteCommand(Client* client, const std::string& text);
    // Stores one copy per recipient and tells those online ("OnMessage"). Texts
    // over the limits are refused and nothing is stored (false).
    bool SendMail(uint32_t senderID, const std::vector<int32_t>& recipients, const std::string& subject,
                  const std::string& body);
    bool SendMail(uint32_t senderID, uint32_t recipientID, const std::string& subject, const std::string& body);

    // The held channel of that id, or null.
    LSCChannel* FindChannel(uint32_t channelID) const;

protected:
    // Makes and holds a channel under an id that is not held.
    LSCChannel* _AddChannel(uint32_t channelID, LSCChannel::Type type, uint32_t ownerID, const std::string& displayName,
                            const std::string& motd, const std::string& comparisonKey, bool memberless,
                            const std::string& password, bool mailingList, uint32_t cspa, uint32_t temporary,
                            uint32_t mode);
    // A system-made channel: owner 1, cspa 1, mode 2950.
    LSCChannel* _AddSystemChannel(uint32_t channelID, LSCChannel::Type type, const std::string& displayName,
                                  const std::string& motd, bool mailingList);
    // A stored player channel; a corporation's stored channel as its id makes it.
    LSCChannel* _AddStoredChannel(const LSCDB::ChannelRow& row);
    // A region, constellation, local or corporation channel of the id, named from the
    // game data; null for the normal type.
    LSCChannel* _AddPlaceChannel(uint32_t channelID, LSCChannel::Type type);
    // The held channel of the id, or one made for it from the id's range or its
    // stored row; null when the id names nothing that can be made for client.
    LSCChannel* _GetOrCreateChannel(Client* client, uint32_t channelID);
    // The client's own channel, made when not held.
    LSCChannel* _OwnChannel(Client* client);
    void _DeleteChannel(uint32_t channelID);

    // What the character's place and affiliations, and the channel's password, leave
    // open: closed, open, or open to the password (its owner needs none).
    enum class Access { closed, open, password };
    static Access _Access(const Client* client, const LSCChannel& channel);
    // Whether client's character may join the channel (logged when not).
    bool _MayJoin(Client* client, const LSCChannel& channel, const std::string* password);
    // Whether the character may see the channel's members and their count: it is a
    // member, or it may join it; a password channel only when stored holds its id (the
    // character joined it with the password before).
    static bool _MaySee(const Client* client, const LSCChannel& channel, const std::set<uint32_t>& stored);
    // The channel's owner or an operator.
    bool _MayAdminister(Client* client, const LSCChannel& channel) const;
    // The stored membership row, when the character has none.
    void _StoreMembership(Client* client, uint32_t channelID);
    // The caller leaves a held channel: its row, the row of a temporary channel it
    // was the last member of, then the channel.
    void _LeaveChannel(Client* client, LSCChannel& channel);
    // The reply of a create, a join by name and a configure.
    PyRep* _CreateReply(const LSCChannel& channel, uint32_t charID) const;
    // A new player channel id that is neither stored nor held, or 0.
    uint32_t _NextChannelID();

    CommandExecutor* const mCommands;
    LSCDB mDB;
    std::map<uint32_t, std::unique_ptr<LSCChannel>> mChannels;
};

// A booting solar system makes its local channel through the chat service.
void RegisterChatClasses(SpaceClassHooks& space);

#endif
