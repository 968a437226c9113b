/*
 * Declares a registry of element handlers keyed by name, with entry points that parse a file, one
 * element or an element's children.
 */
#ifndef QAX_COMMON_XML_XMLPARSER_H
#define QAX_COMMON_XML_XMLPARSER_H

#include <map>
#include <string>

class TiXmlElement;

// Reads an XML file by handing every element to the handler registered under its name.
class XMLParser
{
public:
    class ElementParser
    {
    public:
        virtual ~ElementParser() = default;
        virtual bool Process(const TiXmlElement* field) = 0;
    };

    XMLParser() = default;
    // Copying is barred because two copies would hold the same raw handler pointers.
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser();

    bool ParseFile(const char* path) const;
    bool ParseElement(const TiXmlElement* element) const;
    bool ParseElementChildren(const TiXmlElement* element, size_t max = 0) const;

    void AddParser(const char* name, ElementParser* parser);
    void RemoveParser(const char* name);
    void ClearParsers();

private:
    // Holds one handler per name; the map itself does not delete them.
    std::map<std::string, ElementParser*> mParsers;
};

#endif
