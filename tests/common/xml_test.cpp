/*
 * Feeds small XML documents to the parser and compares the order in which it calls the registered
 * handlers. Each handler logs its tag and the element's name to a shared list, then passes the
 * element back to the parser for its children. Error messages are read from captured standard
 * output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <tinyxml.h>

#include "common/xml/XMLParser.h"

namespace {

// Keeps a reference to the list and a pointer to the parser, so both must outlive any parsing.
struct Recorder : XMLParser::ElementParser {
    Recorder(std::vector<std::string>& s, const XMLParser* p, size_t lim, const char* tag)
        : seen(s), parser(p), limit(lim), tag(tag) {}
    bool Process(const TiXmlElement* e) override
    {
        seen.push_back(tag + std::string(":") + e->Value());
        // The children's result becomes this element's own, which carries a failure deep in the
        // tree up to ParseFile.
        return parser->ParseElementChildren(e, limit);
    }
    std::vector<std::string>& seen;
    const XMLParser* parser;
    // 0 means no limit: the root in the first test has two children and passes.
    size_t limit;
    std::string tag;
};

class XMLTest : public ::testing::Test
{
protected:
    bool Parse(const std::string& text, std::string& log)
    {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before it is parsed.
        std::ofstream(path) << text;
        testing::internal::CaptureStdout();
        const bool ok = parser.ParseFile(path.c_str());
        log = testing::internal::GetCapturedStdout();
        return ok;
    }
    void TearDown() override { std::remove(path.c_str()); }
    // Named after the running test, which keeps tests apart and gives LoadFailures the file name
    // it expects in the message.
    std::string path = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml";
    XMLParser parser;
    std::vector<std::string> seen;
};

TEST_F(XMLTest, DispatchesByExactName)
{
    parser.AddParser("root", new Recorder(seen, &parser, 0, "r"));
    parser.AddParser("a", new Recorder(seen, &parser, 0, "first"));
    // Replaces the handler registered just before; its tag "first" must not appear in the list.
    parser.AddParser("a", new Recorder(seen, &parser, 0, "a"));
    std::string log;
    EXPECT_TRUE(Parse("<root><!-- c --><a/>text<a/></root>", log));
    EXPECT_EQ((std::vector<std::string>{"r:root", "a:a", "a:a"}), seen);

    seen.clear();
    // Names are case-sensitive. Parsing stops at the unknown element, so the last one is not
    // recorded.
    EXPECT_FALSE(Parse("<root>\n<a/>\n<A/>\n<a/></root>", log));
    EXPECT_EQ((std::vector<std::string>{"r:root", "a:a"}), seen);
    EXPECT_NE(std::string::npos, log.find("XMLParser: Unknown element 'A' at line 3."));
}

TEST_F(XMLTest, ChildLimit)
{
    parser.AddParser("root", new Recorder(seen, &parser, 2, "r"));
    parser.AddParser("a", new Recorder(seen, &parser, 0, "a"));
    std::string log;
    // The comment does not count as a child. The third element is refused before its handler runs,
    // leaving the root and two entries.
    EXPECT_FALSE(Parse("<root>\n<a/><!-- x -->\n<a/>\n<a/>\n</root>", log));
    EXPECT_EQ(3u, seen.size());
    EXPECT_NE(std::string::npos,
              log.find("Maximal children count 2 exceeded in element 'root' at line 1 by element 'a' at line 4."));
}

TEST_F(XMLTest, LoadFailures)
{
    std::string log;
    EXPECT_FALSE(Parse("<root><a></root>", log));
    EXPECT_NE(std::string::npos, log.find("XMLParser: Unable to load 'LoadFailures.xml': "));
    EXPECT_FALSE(parser.ParseFile("/nonexistent.xml"));
    parser.RemoveParser("root");
    parser.ClearParsers();
}

}  // namespace
