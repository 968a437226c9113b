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
        // Longest time an address is locked out, seconds.
        uint32_t loginMaxLockout;
    } account;

    struct {
        double startBalance;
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
        // Most bytes waiting to be sent to one client; past it the client is dropped.
        uint32_t sendQueueLimit;
        // Messages of one client handled per pass of the main loop.
        uint32_t maxMessagesPerPass;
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
