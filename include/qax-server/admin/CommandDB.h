#ifndef QAX_QAXSERVER_ADMIN_COMMANDDB_H
#define QAX_QAXSERVER_ADMIN_COMMANDDB_H

#include <cstdint>
#include <map>
#include <string>

// What the GM commands read from the database. No state; never throws: a failed
// or empty query is logged and answered with false or 0.
class CommandDB
{
public:
    // Every type whose name matches pattern (a regular expression of the
    // database), by type id; into is cleared first.
    bool ItemSearch(const char* pattern, std::map<uint32_t, std::string>& into);
    // The facts of one type; false when there is no such type.
    bool ItemSearch(uint32_t typeID, uint32_t& outTypeID, std::string& typeName, uint32_t& groupID,
                    uint32_t& categoryID, double& radius);
    // The asteroid types of a security class, keyed by the running sum of their
    // percentages; into is not cleared. False when the map is empty afterwards.
    bool GetRoidDist(const char* systemSecurity, std::map<double, uint32_t>& roids);
    // The attribute of that name, or 0.
    uint32_t GetAttributeID(const char* attributeName);
    // The account of the character of that name, or 0.
    uint32_t GetAccountID(const std::string& characterName);
};

#endif
