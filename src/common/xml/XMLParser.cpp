/*
 * Loads an XML file and hands its elements to the ElementParser registered under each tag name.
 * ParseFile dispatches the root alone, and ParseElementChildren sends the children of an element
 * through the same table. The table owns its parsers, so replacing, removing or clearing an entry
 * deletes the parser.
 */
#include "common/xml/XMLParser.h"
#include "common/log/LogNew.h"

#include <tinyxml.h>

XMLParser::~XMLParser() { ClearParsers(); }

bool XMLParser::ParseFile(const char* path) const
{
    TiXmlDocument doc(path);
    if (!doc.LoadFile()) {
        sLog.Error("XMLParser", "Unable to load '%s': %s.", path, doc.ErrorDesc());
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) {
        sLog.Error("XMLParser", "Unable to find root in '%s'.", path);
        return false;
    }
    return ParseElement(root);
}

bool XMLParser::ParseElement(const TiXmlElement* element) const
{
    auto it = mParsers.find(element->ValueStr());
    if (it == mParsers.end()) {
        sLog.Error("XMLParser", "Unknown element '%s' at line %d.", element->Value(), element->Row());
        return false;
    }
    return it->second->Process(element);
}

bool XMLParser::ParseElementChildren(const TiXmlElement* element, size_t max) const
{
    size_t count = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // A max of 0 means no limit. With max 2, the third child fails the call, but the first two
        // have already been processed by then.
        if (max > 0 && ++count > max) {
            sLog.Error("XMLParser", "Maximal children count %lu exceeded in element '%s' at line %d by element '%s' at line %d.",
                       static_cast<unsigned long>(max), element->Value(), element->Row(), child->Value(),
                       child->Row());
            return false;
        }
        if (!ParseElement(child))
            return false;
    }
    return true;
}

void XMLParser::AddParser(const char* name, ElementParser* parser)
{
    auto it = mParsers.find(name);
    if (it != mParsers.end()) {
        // The old parser is owned by the table and nothing else here would free it once the slot
        // is overwritten.
        delete it->second;
        it->second = parser;
    } else {
        mParsers.emplace(name, parser);
    }
}

void XMLParser::RemoveParser(const char* name)
{
    auto it = mParsers.find(name);
    if (it != mParsers.end()) {
        delete it->second;
        mParsers.erase(it);
    }
}

void XMLParser::ClearParsers()
{
    for (auto& p : mParsers)
        delete p.second;
    mParsers.clear();
}
