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
    } account;

    struct {
        double startBalance;
    } character;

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
    } net;

    // The image server's address as clients are told it: "http://<net.imageServer>:<net.port + 1>/".
    std::string ImageServerURL() const;

protected:
    bool ProcessServer(const TiXmlElement* ele);

    bool ProcessAccount(const TiXmlElement* ele);
    bool ProcessCharacter(const TiXmlElement* ele);
    bool ProcessDatabase(const TiXmlElement* ele);
    bool ProcessFiles(const TiXmlElement* ele);
    bool ProcessNet(const TiXmlElement* ele);

private:
    // Parses the children of ele with the given parsers registered, then removes them.
    bool _ParseWith(const TiXmlElement* ele, const char* const* names, size_t count);
};

#endif
