#ifndef QAX_QAXSERVER_CHAT_MUFFLOTRANSLATOR_H
#define QAX_QAXSERVER_CHAT_MUFFLOTRANSLATOR_H

#include <string>

// The chat's joke translator: every ASCII letter becomes three letters of m, p
// and f (its number 0..25 in base 3, the first one capital for a capital
// letter); every other byte stays. out is replaced.
void TranslateToMufflo(std::string text, std::string& out);
// The reverse. A letter that does not start a group of the table is kept as it is.
void TranslateFromMufflo(std::string text, std::string& out);

#endif
