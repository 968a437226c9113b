/*
 * Holds the server's settings: the constructor fills in defaults, and parsing an XML configuration
 * overwrites the values it names. Parsing goes down in levels, from the qax-server element to its
 * sections and from a section to its keys. The parsers for a level are registered just before its
 * children are read and removed right after, so equal key names in different sections stay apart.
 * The name lists below drive that removal and must match the registrations.
 */
#include "qax-server/core/QAXServerConfig.h"

namespace {

const char kDefaultLoginMessage[] =
    "<html><head></head><body>"
    "<b>Welcome to the Vantrel server!</b>"
    "<br><br>"
    "News, questions and bug reports have their place on the project's forum."
    "<br><br>"
    "The developers and other players also meet in the project's chat channel."
    "<br><br>"
    "Fly safe, the Vantrel team"
    "</body></html>";

// Must name the same sections that ProcessServer registers. One left out here would keep its
// parser after the element has been read.
const char* const kServerSections[] = {"account", "character", "database", "files", "market", "net"};
// A new key needs three entries: a default in the constructor, its name in the list, and an
// AddValueParser call in the section's method.
const char* const kAccountKeys[] = {"autoAccountRole", "loginMessage",  "loginFreeFailures",       "loginMaxDelay",
                                    "loginMaxLockout", "loginAddressFreeFailures", "maxCharacters"};
const char* const kCharacterKeys[] = {"startBalance",      "maxBookmarks",   "maxChannels",
                                      "maxMailRecipients", "mailsPerMinute", "chatLinesPerMinute"};
const char* const kDatabaseKeys[] = {"host", "port", "username", "password", "db"};
const char* const kFilesKeys[] = {"log", "logSettings", "cacheDir", "imageDir"};
const char* const kMarketKeys[] = {"maxOpenOrders"};
const char* const kNetKeys[] = {"port",           "imageServer",    "maxConnections",     "maxConnectionsPerAddress",
                                "handshakeTimeout", "handshakeShare", "sendQueueLimit", "maxMessagesPerPass",
                                "maxCallListLength"};

// Takes the array by reference, so the compiler deduces its length: 6 for kServerSections. A plain
// pointer does not match, which rules out a wrong count.
template <size_t N>
constexpr size_t CountOf(const char* const (&)[N])
{
    return N;
}

}  // namespace

QAXServerConfig::QAXServerConfig()
{
    // These values stand for whatever the configuration leaves out, so every setting needs one
    // here.
    account.autoAccountRole = 0;
    account.loginMessage = kDefaultLoginMessage;
    account.loginFreeFailures = 5;
    account.loginMaxDelay = 4;
    account.loginMaxLockout = 60;
    account.loginAddressFreeFailures = 50;
    account.maxCharacters = 3;

    // 6666000000 as a single-precision value.
    character.startBalance = 6665999872.0;
    character.maxBookmarks = 1000;
    character.maxChannels = 20;
    character.maxMailRecipients = 50;
    character.mailsPerMinute = 10;
    character.chatLinesPerMinute = 60;

    database.host = "localhost";
    database.port = 3306;
    database.username = "qax";
    database.password = "pxq";
    database.db = "qax";

    files.log = "../log/qax-server.log";
    files.logSettings = "../etc/log.ini";
    files.cacheDir = "";
    files.imageDir = "../images/";

    market.maxOpenOrders = 300;

    // The image server's URL is derived from this port as well, so changing it moves both.
    net.port = 26001;
    net.imageServer = "localhost";
    net.maxConnections = 2000;
    net.maxConnectionsPerAddress = 16;
    net.handshakeTimeout = 60;
    net.handshakeShare = 25;
    net.sendQueueLimit = 16777216;
    net.maxMessagesPerPass = 32;
    net.maxCallListLength = 1000;

    // Only the root element is registered for the life of the object; the parsers below it come
    // and go with the element being read.
    AddMemberParser("qax-server", *this, &QAXServerConfig::ProcessServer);
}

bool QAXServerConfig::ProcessServer(const TiXmlElement* ele)
{
    AddMemberParser("account", *this, &QAXServerConfig::ProcessAccount);
    AddMemberParser("character", *this, &QAXServerConfig::ProcessCharacter);
    AddMemberParser("database", *this, &QAXServerConfig::ProcessDatabase);
    AddMemberParser("files", *this, &QAXServerConfig::ProcessFiles);
    AddMemberParser("market", *this, &QAXServerConfig::ProcessMarket);
    AddMemberParser("net", *this, &QAXServerConfig::ProcessNet);
    // The section parsers stay registered while each section reads its own keys through a nested
    // _ParseWith. A key must therefore not have the name of a section, or its removal would touch
    // that section's parser; none does now.
    return _ParseWith(ele, kServerSections, CountOf(kServerSections));
}

bool QAXServerConfig::ProcessAccount(const TiXmlElement* ele)
{
    // The parser is tied to the field itself, so a value found in the element replaces the default
    // in place and a missing key leaves it alone.
    AddValueParser("autoAccountRole", account.autoAccountRole);
    AddValueParser("loginMessage", account.loginMessage);
    AddValueParser("loginFreeFailures", account.loginFreeFailures);
    AddValueParser("loginMaxDelay", account.loginMaxDelay);
    AddValueParser("loginMaxLockout", account.loginMaxLockout);
    AddValueParser("loginAddressFreeFailures", account.loginAddressFreeFailures);
    AddValueParser("maxCharacters", account.maxCharacters);
    return _ParseWith(ele, kAccountKeys, CountOf(kAccountKeys));
}

bool QAXServerConfig::ProcessCharacter(const TiXmlElement* ele)
{
    // Replaces the single-precision default when the key is given.
    AddValueParser("startBalance", character.startBalance);
    AddValueParser("maxBookmarks", character.maxBookmarks);
    AddValueParser("maxChannels", character.maxChannels);
    AddValueParser("maxMailRecipients", character.maxMailRecipients);
    AddValueParser("mailsPerMinute", character.mailsPerMinute);
    AddValueParser("chatLinesPerMinute", character.chatLinesPerMinute);
    return _ParseWith(ele, kCharacterKeys, CountOf(kCharacterKeys));
}

bool QAXServerConfig::ProcessDatabase(const TiXmlElement* ele)
{
    AddValueParser("host", database.host);
    // The net section has a "port" too. This one must be removed before that section is read, so
    // that each value reaches its own field.
    AddValueParser("port", database.port);
    AddValueParser("username", database.username);
    AddValueParser("password", database.password);
    AddValueParser("db", database.db);
    return _ParseWith(ele, kDatabaseKeys, CountOf(kDatabaseKeys));
}

bool QAXServerConfig::ProcessFiles(const TiXmlElement* ele)
{
    AddValueParser("log", files.log);
    AddValueParser("logSettings", files.logSettings);
    AddValueParser("cacheDir", files.cacheDir);
    AddValueParser("imageDir", files.imageDir);
    return _ParseWith(ele, kFilesKeys, CountOf(kFilesKeys));
}

bool QAXServerConfig::ProcessMarket(const TiXmlElement* ele)
{
    // A single key still goes through the list, so it is removed in the same way as the others.
    AddValueParser("maxOpenOrders", market.maxOpenOrders);
    return _ParseWith(ele, kMarketKeys, CountOf(kMarketKeys));
}

bool QAXServerConfig::ProcessNet(const TiXmlElement* ele)
{
    // Registered afresh for this section, with the server's own port as the target and not the
    // database's.
    AddValueParser("port", net.port);
    AddValueParser("imageServer", net.imageServer);
    AddValueParser("maxConnections", net.maxConnections);
    AddValueParser("maxConnectionsPerAddress", net.maxConnectionsPerAddress);
    AddValueParser("handshakeTimeout", net.handshakeTimeout);
    AddValueParser("handshakeShare", net.handshakeShare);
    AddValueParser("sendQueueLimit", net.sendQueueLimit);
    AddValueParser("maxMessagesPerPass", net.maxMessagesPerPass);
    AddValueParser("maxCallListLength", net.maxCallListLength);
    return _ParseWith(ele, kNetKeys, CountOf(kNetKeys));
}

// Reads the children of the element with the parsers registered so far, then removes those named
// in the list. The result is kept until after the loop, so the parsers are removed when parsing
// returns false too.
bool QAXServerConfig::_ParseWith(const TiXmlElement* ele, const char* const* names, size_t count)
{
    const bool result = ParseElementChildren(ele);
    for (size_t i = 0; i < count; ++i)
        RemoveParser(names[i]);
    return result;
}

std::string QAXServerConfig::ImageServerURL() const
{
    return "http://" + net.imageServer + ":" + std::to_string(net.port + 1u) + "/";
}
