/*
 * Writes small XML texts to a file, has a QAXServerConfig parse them, and compares the returned
 * flag, the text printed to stdout and the resulting fields with what is expected. Most situations
 * are rows of one table, and a single loop runs each row against a newly made configuration
 * object. A row carries its own check function, which runs after failed reads too, because values
 * stored before the error stay in the object. The last test instead reads several files into one
 * object to show what survives between reads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "FreshSingleton.h"
#include "qax-server/core/QAXServerConfig.h"
#include "support/TestSupport.h"

namespace {

// Owns the file and the configuration object of one test. Read may be called repeatedly within a
// test; each call overwrites the file and replaces the object that config points to.
class ConfigTest : public ::testing::Test
{
protected:
    // Reads the text into a configuration that holds only its defaults.
    bool Read(const std::string& text, std::string& log)
    {
        // Without a new object per call, a key stored by an earlier table row could satisfy the
        // check of a later one.
        config = FreshSingleton<QAXServerConfig>::Make();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before ParseFile opens it. Opening it also truncates the text of the previous
        // read.
        std::ofstream(path) << text;
        // Only the parse runs between starting and ending the capture, so the log holds nothing
        // else. GoogleTest permits one stdout capture at a time, so each start needs its matching
        // GetCapturedStdout.
        testing::internal::CaptureStdout();
        const bool ok = config->ParseFile(path.c_str());
        log = testing::internal::GetCapturedStdout();
        return ok;
    }
    void TearDown() override
    {
        // A test that never wrote the file is fine: remove then just returns an error, which is
        // ignored.
        std::remove(path.c_str());
        FreshSingleton<QAXServerConfig>::Drop();
    }

    // Null until the first Read, so a test has to call Read before it uses this pointer.
    QAXServerConfig* config = nullptr;
    const std::string path = TestFileName(".xml");
};

// Has the signature of Case::check, so table rows can name it directly. It serves three
// situations: no file, an empty root element and a file that is not well-formed.
void ExpectDefaults(const QAXServerConfig& c)
{
    EXPECT_EQ(0u, c.account.autoAccountRole);
    // A position of 0 means the message starts with this text; what follows is left open apart
    // from the bold tag looked for next.
    EXPECT_EQ(0u, c.account.loginMessage.find("<html><head></head><body>"));
    EXPECT_NE(std::string::npos, c.account.loginMessage.find("<b>"));
    // The default passes through a float before it is stored as a double. Between 2^32 and 2^33
    // floats are 512 apart, so 6666000000 becomes 13019531 * 512 = 6665999872. Both lines state
    // the same value, once as a number and once as its derivation.
    EXPECT_EQ(6665999872.0, c.character.startBalance);
    EXPECT_EQ(static_cast<double>(6666000000.0f), c.character.startBalance);
    EXPECT_EQ("localhost", c.database.host);
    EXPECT_EQ(3306, c.database.port);
    EXPECT_EQ("qax", c.database.username);
    EXPECT_EQ("pxq", c.database.password);
    EXPECT_EQ("qax", c.database.db);
    EXPECT_EQ("../log/qax-server.log", c.files.log);
    EXPECT_EQ("../etc/log.ini", c.files.logSettings);
    EXPECT_EQ("", c.files.cacheDir);
    EXPECT_EQ("../images/", c.files.imageDir);
    EXPECT_EQ(300u, c.market.maxOpenOrders);
    EXPECT_EQ(26001, c.net.port);
    EXPECT_EQ("localhost", c.net.imageServer);
    // The numbers of what one player may own or send, and of what connections may hold.
    EXPECT_EQ(50u, c.account.loginAddressFreeFailures);
    EXPECT_EQ(3u, c.account.maxCharacters);
    EXPECT_EQ(1000u, c.character.maxBookmarks);
    EXPECT_EQ(20u, c.character.maxChannels);
    EXPECT_EQ(50u, c.character.maxMailRecipients);
    EXPECT_EQ(10u, c.character.mailsPerMinute);
    EXPECT_EQ(60u, c.character.chatLinesPerMinute);
    EXPECT_EQ(25u, c.net.handshakeShare);
    EXPECT_EQ(1000u, c.net.maxCallListLength);
}

TEST_F(ConfigTest, DefaultsWithoutFile)
{
    ExpectDefaults(*FreshSingleton<QAXServerConfig>::Make());
    EXPECT_EQ(Singleton<QAXServerConfig>::get(), Singleton<QAXServerConfig>::get());
}

// One row of the table: the XML, the expected result of ParseFile, a piece of the expected log and
// a check of the fields afterwards.
struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* log;  // expected in the log; "" for a read that logs nothing
    // Runs whether or not the read succeeded, so failing rows can state which keys were stored
    // before the error.
    std::function<void(const QAXServerConfig&)> check;
};

TEST_F(ConfigTest, Cases)
{
    const Case cases[] = {
        {"empty root", "<qax-server/>", true, "", ExpectDefaults},
        {"all keys",
         "<qax-server>"
         "<account><autoAccountRole>7</autoAccountRole><loginMessage>hi</loginMessage></account>"
         "<character><startBalance>12.5</startBalance></character>"
         "<database><host>db</host><port>3307</port><username>u</username><password>p</password>"
         "<db>d</db></database>"
         "<files><log>l</log><logSettings>s</logSettings><cacheDir>c</cacheDir><imageDir>i</imageDir></files>"
         "<market><maxOpenOrders>5</maxOpenOrders></market>"
         "<net><port>4000</port><imageServer>img</imageServer></net>"
         "</qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             // None of these values equals its default, so a key that is accepted but not stored
             // fails here.
             EXPECT_EQ(7u, c.account.autoAccountRole);
             EXPECT_EQ("hi", c.account.loginMessage);
             EXPECT_EQ(12.5, c.character.startBalance);
             EXPECT_EQ("db", c.database.host);
             EXPECT_EQ(3307, c.database.port);
             EXPECT_EQ("u", c.database.username);
             EXPECT_EQ("p", c.database.password);
             EXPECT_EQ("d", c.database.db);
             EXPECT_EQ("l", c.files.log);
             EXPECT_EQ("s", c.files.logSettings);
             EXPECT_EQ("c", c.files.cacheDir);
             EXPECT_EQ("i", c.files.imageDir);
             EXPECT_EQ(5u, c.market.maxOpenOrders);
             EXPECT_EQ(4000, c.net.port);
             EXPECT_EQ("img", c.net.imageServer);
         }},
        {"what a player may own and send, and what a connection may hold",
         "<qax-server><account><loginAddressFreeFailures>9</loginAddressFreeFailures>"
         "<maxCharacters>2</maxCharacters></account>"
         "<character><maxBookmarks>11</maxBookmarks><maxChannels>12</maxChannels>"
         "<maxMailRecipients>13</maxMailRecipients><mailsPerMinute>14</mailsPerMinute>"
         "<chatLinesPerMinute>15</chatLinesPerMinute></character>"
         "<net><handshakeShare>16</handshakeShare><maxCallListLength>17</maxCallListLength></net></qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             // The nine numbers all differ from each other and from their defaults, so two swapped
             // fields would show up as well.
             EXPECT_EQ(9u, c.account.loginAddressFreeFailures);
             EXPECT_EQ(2u, c.account.maxCharacters);
             EXPECT_EQ(11u, c.character.maxBookmarks);
             EXPECT_EQ(12u, c.character.maxChannels);
             EXPECT_EQ(13u, c.character.maxMailRecipients);
             EXPECT_EQ(14u, c.character.mailsPerMinute);
             EXPECT_EQ(15u, c.character.chatLinesPerMinute);
             EXPECT_EQ(16u, c.net.handshakeShare);
             EXPECT_EQ(17u, c.net.maxCallListLength);
         }},
        {"comment and text skipped",
         "<qax-server><!-- a --><net><port>1</port><!-- b -->stray<imageServer>h</imageServer></net></qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             EXPECT_EQ(1, c.net.port);
             EXPECT_EQ("h", c.net.imageServer);
         }},
        {"key twice, last wins",
         "<qax-server><database><host>a</host><host>b</host></database><net><port>5</port></net>"
         "<net><port>6</port></net></qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             // Repetition works on both levels: the second host replaces the first, and a second
             // net section is entered again, so 6 replaces 5.
             EXPECT_EQ("b", c.database.host);
             EXPECT_EQ(6, c.net.port);
         }},
        {"port -1", "<qax-server><net><port>-1</port></net></qax-server>", true, "",
         [](const QAXServerConfig& c) { EXPECT_EQ(65535, c.net.port); }},
        {"port 80x", "<qax-server><net><port>80x</port></net></qax-server>", true, "",
         [](const QAXServerConfig& c) { EXPECT_EQ(80, c.net.port); }},
        {"port 70000", "<qax-server><database><port>70000</port></database></qax-server>", true, "",
         [](const QAXServerConfig& c) { EXPECT_EQ(4464, c.database.port); }},
        {"uint32 cut and blanks",
         "<qax-server><account><autoAccountRole>  4294967297</autoAccountRole></account></qax-server>", true, "",
         [](const QAXServerConfig& c) { EXPECT_EQ(1u, c.account.autoAccountRole); }},
        {"startBalance abc", "<qax-server><character><startBalance>abc</startBalance></character></qax-server>",
         true, "", [](const QAXServerConfig& c) { EXPECT_EQ(0.0, c.character.startBalance); }},
        {"port text without number", "<qax-server><net><port>x80</port></net></qax-server>", true, "",
         [](const QAXServerConfig& c) { EXPECT_EQ(0, c.net.port); }},
        {"empty key elements store empty values",
         "<qax-server><files><imageDir></imageDir><log/></files><net><port/></net></qax-server>", true, "",
         [](const QAXServerConfig& c) {
             // An empty element is not the same as an absent one: it replaces the default, and for
             // a port it stores 0 instead of leaving 26001.
             EXPECT_EQ("", c.files.imageDir);
             EXPECT_EQ("", c.files.log);
             EXPECT_EQ(0, c.net.port);
         }},
        {"net inside account is read as net",
         "<qax-server><account><net><port>1</port></net><autoAccountRole>3</autoAccountRole></account>"
         "</qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             // Section names are recognised inside another section too, and after the inner one
             // closes, the outer one continues with its own keys.
             EXPECT_EQ(1, c.net.port);
             EXPECT_EQ(3u, c.account.autoAccountRole);
         }},
        {"port inside files is unknown",
         "<qax-server><net><port>9</port></net><files><log>x</log><port>1</port><imageDir>y</imageDir></files>"
         "</qax-server>",
         false, "Unknown element 'port' at line 1.",
         [](const QAXServerConfig& c) {
             // Parsing stops at the first unknown element and undoes nothing: port 9 and log x
             // stay, while imageDir comes after the error and keeps its default. It also shows
             // that the keys of net are forgotten once that section ends.
             EXPECT_EQ(9, c.net.port);
             EXPECT_EQ("x", c.files.log);
             EXPECT_EQ("../images/", c.files.imageDir);
         }},
        {"key outside its section is unknown", "<qax-server><port>1</port></qax-server>", false,
         "Unknown element 'port' at line 1.", [](const QAXServerConfig& c) { EXPECT_EQ(26001, c.net.port); }},
        {"element content",
         "<qax-server>\n<database>\n<host><name>x</name></host>\n<db>after</db></database>\n</qax-server>", false,
         "Expected a text element in element 'host' at line 3.",
         [](const QAXServerConfig& c) {
             EXPECT_EQ("localhost", c.database.host);
             EXPECT_EQ("qax", c.database.db);
         }},
        {"comment as content", "<qax-server><net><imageServer><!-- c -->h</imageServer></net></qax-server>", false,
         "Expected a text element in element 'imageServer' at line 1.",
         [](const QAXServerConfig& c) { EXPECT_EQ("localhost", c.net.imageServer); }},
        {"root of another name", "<qax-config><net><port>1</port></net></qax-config>", false,
         "Unknown element 'qax-config' at line 1.", [](const QAXServerConfig& c) { EXPECT_EQ(26001, c.net.port); }},
        {"root nested in a section",
         "<qax-server><account><qax-server><net><port>2</port></net></qax-server>"
         "<loginMessage>m</loginMessage></account></qax-server>",
         true, "",
         [](const QAXServerConfig& c) {
             // The root name is accepted again at a deeper level, and the surrounding account
             // section still reads its remaining key afterwards.
             EXPECT_EQ(2, c.net.port);
             EXPECT_EQ("m", c.account.loginMessage);
         }},
        {"not well-formed", "<qax-server><net>", false, "Unable to load '", ExpectDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        EXPECT_EQ(c.ok, Read(c.text, log));
        // An empty expectation demands complete silence, while any other is searched as a
        // substring, because the rest of a message, as after "Unable to load '", is not fixed by
        // the table.
        if (c.log[0] == '\0')
            EXPECT_EQ("", log);
        else
            EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        c.check(*config);
    }
}

// The section and key parsers are gone after a read: a second read of the same
// object behaves as the first, and top-level keys stay unknown.
TEST_F(ConfigTest, ReadTwice)
{
    std::string log;
    ASSERT_TRUE(Read("<qax-server><net><port>7</port></net></qax-server>", log));
    std::ofstream(path) << "<qax-server><net><imageServer>x</imageServer></net></qax-server>";
    // ParseFile is called directly because Read would make a new object. The second file names no
    // port, so the 7 below proves that a read changes only the keys it finds and does not restore
    // defaults.
    EXPECT_TRUE(config->ParseFile(path.c_str()));
    EXPECT_EQ(7, config->net.port);
    EXPECT_EQ("x", config->net.imageServer);

    std::ofstream(path) << "<net><port>1</port></net>";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config->ParseFile(path.c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Unknown element 'net' at line 1."));
}

}  // namespace
