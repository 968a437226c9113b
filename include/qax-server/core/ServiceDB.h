#ifndef QAX_QAXSERVER_SERVICEDB_H
#define QAX_QAXSERVER_SERVICEDB_H

#include <cstdint>
#include <string>
#include <vector>

#include "vektal/VkTypes.h"

class DBcore;
class DBRowView;
class PyDict;
class PyObject;

// One account row, as the login reads it.
struct AccountInfo {
    // As the client sent it.
    std::string name;
    // The plain password column; empty when the account holds only a hash.
    std::string password;
    // The stored 20-byte hash, zero bytes included; empty when none.
    std::string hash;
    uint32_t accountID = 0;
    uint64_t role = 0;
    uint32_t logonCount = 0;
    std::string lastLogin;
    bool online = false;
    bool banned = false;
};

// The database access the server core and several services share: accounts
// and their online and ban flags, the server status rows, static map facts,
// the game constants and the helpers of change-notifying updates. Every text
// from a client or from item data is escaped. Main thread, on the server's
// connection; a ServiceDB on a connection of its own serves another thread.
class ServiceDB
{
public:
    ServiceDB();
    explicit ServiceDB(DBcore& connection);

    // Login.
    bool GetAccountInformation(const std::string& username, AccountInfo& info);
    // Stores the hash and clears the plain password.
    bool UpdateAccountHash(const std::string& username, const std::string& hash);
    // lastLogin = now, logonCount + 1 and the online flag.
    bool UpdateAccountInformation(const std::string& username, bool isOnline);

    // Online and ban status; failures are logged, every statement runs.
    // Coming online and going offline both set every account and character offline.
    void SetServerOnlineStatus(bool online);
    void SetCharacterOnlineStatus(uint32_t characterID, bool online);
    void SetAccountOnlineStatus(uint32_t accountID, bool online);
    void SetAccountBanStatus(uint32_t accountID, bool banned);

    // Static facts; every out-parameter may be null (all null: true, no query).
    bool GetSystemInfo(uint32_t systemID, uint32_t* constellationID, uint32_t* regionID, std::string* name,
                       std::string* securityClass);
    bool GetStaticItemInfo(uint32_t itemID, uint32_t* systemID, uint32_t* constellationID, uint32_t* regionID,
                           GPoint* position);
    // dockPosition = position + the type's dock entry; dockOrientation is normalised.
    bool GetStationInfo(uint32_t stationID, uint32_t* systemID, uint32_t* constellationID, uint32_t* regionID,
                        GPoint* position, GPoint* dockPosition, VkVec3* dockOrientation);
    // A "util.Row" of the solar system's item, or null.
    PyObject* GetSolRow(uint32_t systemID);
    // A "util.Rowset" of the system's drones, or null.
    PyObject* GetSolDroneState(uint32_t systemID);

    bool GetConstant(const char* name, uint32_t& value);

    // When old and new differ: changes[key] = (old, new) and one "key = value"
    // assignment appended to assignments.
    void ProcessStringChange(const char* key, const std::string& oldValue, const std::string& newValue,
                             PyDict* changes, std::vector<std::string>& assignments);
    void ProcessRealChange(const char* key, double oldValue, double newValue, PyDict* changes,
                           std::vector<std::string>& assignments);
    void ProcessIntChange(const char* key, uint32_t oldValue, uint32_t newValue, PyDict* changes,
                          std::vector<std::string>& assignments);

    // The new account's id, or 0.
    uint32_t CreateNewAccount(const char* login, const char* pass, uint64_t role);
    // The gate in toSystem that the gate of fromSystem jumps to, or 0.
    uint32_t GetDestinationStargateID(uint32_t fromSystem, uint32_t toSystem);

private:
    DBcore& _DB() const;

    // Null: the server's (DBcore::get() at each use).
    DBcore* mConnection;
};

#endif
