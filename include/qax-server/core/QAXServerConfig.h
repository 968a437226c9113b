#ifndef QAX_QAXSERVER_CORE_QAXSERVERCONFIG_H
#define QAX_QAXSERVER_CORE_QAXSERVERCONFIG_H

#include <cstdint>
#include <string>

#include "common/utils/Singleton.h"
#include "common/xml/XMLParserEx.h"

// The server's settings: built-in defaults, replaced by what the configuration
// file names. Read once at start-up; users read the members directly.
class QAXServerConfig : public XMLParserEx, public Singleton<QAXServerConfig>
{
public:
    QAXServerConfig();

    struct {
        uint32_t autoAccountRole;
        std::string loginMessage;
        // Failed logins of an account, or from an address, that cost nothing;
        // each one more slows the account's logins and locks the address out
        // for a time that doubles from one second.
        uint32_t loginFreeFailures;
        // Longest wait of a login of a slowed account, seconds.
        uint32_t loginMaxDelay;
        // Longest time an account name from one address, or a whole address, is
        // locked out, seconds.
        uint32_t loginMaxLockout;
        // Failed logins from one address, of any account names, that cost nothing;
        // each one more locks the whole address out (loginFreeFailures counts per
        // account name and address).
        uint32_t loginAddressFreeFailures;
        // Characters one account may have: the character screen's slots.
        uint32_t maxCharacters;
    } account;

    struct {
        double startBalance;
        // What one character may own or send (0: no limit).
        uint32_t maxBookmarks;
        // Chat channels a character has made and owns.
        uint32_t maxChannels;
        // Recipients of one mail, after duplicates and unknown ids are dropped.
        uint32_t maxMailRecipients;
        uint32_t mailsPerMinute;
        uint32_t chatLinesPerMinute;
    } character;

    struct {
        // Orders one character may have open at once (0: no limit); a new one past it is
        // refused.
        uint32_t maxOpenOrders;
    } market;

    struct {
        std::string host;
        uint16_t port;
        std::string username;
        std::string password;
        std::string db;
    } database;

    struct {
        std::string log;
        std::string logSettings;
        std::string cacheDir;
        std::string imageDir;
    } files;

    struct {
        uint16_t port;
        std::string imageServer;
        // Caps on open game-port connections, in total and from one address (0: none).
        uint32_t maxConnections;
        uint32_t maxConnectionsPerAddress;
        // Seconds from the connection to the end of its login (0: no limit).
        uint32_t handshakeTimeout;
        // Percent of maxConnections that connections still in their handshake may
        // hold; a new one past it closes the oldest of them (0: no share of their own).
        uint32_t handshakeShare;
        // Most bytes waiting to be sent to one client; past it the client is dropped.
        uint32_t sendQueueLimit;
        // Messages of one client handled per pass of the main loop.
        uint32_t maxMessagesPerPass;
        // Elements of a list (or entries of a dict) one call takes; a longer one is
        // refused whole. Some calls take fewer (their own limit).
        uint32_t maxCallListLength;
    } net;

    // The image server's address as clients are told it: "http://<net.imageServer>:<net.port + 1>/".
    std::string ImageServerURL() const;

protected:
    bool ProcessServer(const TiXmlElement* ele);

    bool ProcessAccount(const TiXmlElement* ele);
    bool ProcessCharacter(const TiXmlElement* ele);
    bool ProcessDatabase(const TiXmlElement* ele);
    bool ProcessFiles(const TiXmlElement* ele);
    bool ProcessMarket(const TiXmlElement* ele);
    bool ProcessNet(const TiXmlElement* ele);

private:
    // Parses the children of ele with the given parsers registered, then removes them.
    bool _ParseWith(const TiXmlElement* ele, const char* const* names, size_t count);
};

#endif
