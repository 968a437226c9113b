/*
 * Fetches the text inside an XML element and converts text to numeric types.
 */
#include "common/xml/XMLParserEx.h"
#include "common/log/LogNew.h"
#include "common/utils/StrUtils.h"

#include <tinyxml.h>

// Looks at the first child alone. An element without children gives an empty string, while nullptr
// means that the first child is not text, which has been logged.
const char* XMLParserEx::_ElementText(const TiXmlElement* field)
{
    const TiXmlNode* child = field->FirstChild();
    if (child == nullptr)
        return "";
    const TiXmlText* text = child->ToText();
    if (text == nullptr) {
        sLog.Error("XMLParser", "Expected a text element in element '%s' at line %d.", field->Value(), field->Row());
        return nullptr;
    }
    return text->Value();
}

void XMLParserEx::_Convert(const char* text, unsigned int& value)
{
    value = static_cast<unsigned int>(TextToUInt64(text));
}

void XMLParserEx::_Convert(const char* text, double& value)
{
    value = TextToDouble(text);
}

void XMLParserEx::_Convert(const char* text, unsigned short& value)
{
    value = static_cast<unsigned short>(TextToUInt64(text));
}
