#ifndef QAX_QAXSERVER_CHAT_CHANNELPASSWORD_H
#define QAX_QAXSERVER_CHAT_CHANNELPASSWORD_H

#include <string>

// Channel passwords are kept (in memory and in the channels table) only as a
// salted PBKDF2-HMAC-SHA256 hash: "pbkdf2-sha256$<rounds>$<salt hex>$<hash hex>".
// The empty password is no password and hashes to "".

// The stored form of password; "" for "" (and when no random salt is to be had).
std::string HashChannelPassword(const std::string& password);
// Whether password is the one stored (stored "" takes only ""). A stored text
// that is not a hash never matches a non-empty password.
bool ChannelPasswordMatches(const std::string& password, const std::string& stored);

#endif
