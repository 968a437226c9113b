#ifndef QAX_COMMON_XML_XMLPARSEREX_H
#define QAX_COMMON_XML_XMLPARSEREX_H

#include <string>

#include "common/xml/XMLParser.h"

// XMLParser with ready-made element parsers: one that stores the text of a key
// element into a variable, and one that calls a member function of an object.
class XMLParserEx : public XMLParser
{
public:
    // Fills *value from the text of the element. An element without content
    // counts as empty text; content that is not text is an error.
    template <typename T>
    class ValueParser : public ElementParser
    {
    public:
        explicit ValueParser(T* value) : mValue(value) {}
        bool Process(const TiXmlElement* field) override
        {
            const char* text = _ElementText(field);
            if (text == nullptr)
                return false;
            _Convert(text, *mValue);
            return true;
        }

    protected:
        T* const mValue;
    };

    template <typename T>
    class MemberElementParser : public ElementParser
    {
    public:
        typedef bool (T::*ProcessProc)(const TiXmlElement* field);

        MemberElementParser(T& instance, ProcessProc proc) : mInstance(instance), mProc(proc) {}
        bool Process(const TiXmlElement* field) override { return (mInstance.*mProc)(field); }

    protected:
        T& mInstance;
        const ProcessProc mProc;
    };

    void AddValueParser(const char* name, unsigned int& value) { _AddValueParser(name, value); }
    void AddValueParser(const char* name, std::string& value) { _AddValueParser(name, value); }
    void AddValueParser(const char* name, double& value) { _AddValueParser(name, value); }
    void AddValueParser(const char* name, unsigned short& value) { _AddValueParser(name, value); }

    template <typename T>
    void AddMemberParser(const char* name, T& instance, typename MemberElementParser<T>::ProcessProc proc)
    {
        AddParser(name, new MemberElementParser<T>(instance, proc));
    }

protected:
    // The element's text; null, with the error logged, when its content is not text.
    static const char* _ElementText(const TiXmlElement* field);

    // Numbers are cut to the width of the variable, never refused.
    static void _Convert(const char* text, unsigned int& value);
    static void _Convert(const char* text, std::string& value) { value = text; }
    static void _Convert(const char* text, double& value);
    static void _Convert(const char* text, unsigned short& value);

private:
    template <typename T>
    void _AddValueParser(const char* name, T& value)
    {
        AddParser(name, new ValueParser<T>(&value));
    }
};

#endif
