/*
 * Answers a few simple calls with the server time, the configured login message, or replies that
 * hold no data. Each constructor registers its handlers by call name, and a handler builds its
 * reply afresh on each call. Replies without data still keep their form, such as a list or a
 * rowset with named columns, so the caller gets the type it asked for.
 */
#include "qax-server/account/LoginServices.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/core/QAXServerConfig.h"

namespace {

// An empty CRowSet over a new descriptor of the given (name, type) columns.
PyRep* EmptyRowSet(std::initializer_list<std::pair<const char*, DBTYPE>> columns)
{
    // The columns are added in the order given, before the rowset is made from the descriptor.
    DBRowDescriptor* desc = new DBRowDescriptor();
    for (const auto& col : columns)
        desc->AddColumn(col.first, col.second);
    // The constructor takes the address of the pointer, so it can change desc itself; desc is
    // neither used nor released here afterwards.
    return new CRowSet(&desc);
}

}  // namespace

/************************************************************************/
/* AuthService                                                          */
/************************************************************************/
AuthService::AuthService(PyServiceMgr* mgr) : PyService(mgr, "authentication")
{
    RegisterCall("Ping", &AuthService::Handle_Ping);
    RegisterCall("GetPostAuthenticationMessage", &AuthService::Handle_GetPostAuthenticationMessage);
}

// The cast only changes the type: present-day file times, near 1.3e17, are far below the signed
// 64-bit limit of about 9.2e18.
PyResult AuthService::Handle_Ping(PyCallArgs& call) { return new PyLong(static_cast<int64_t>(GetFileTimeNow())); }

// The message is looked up in the configuration on each call. An empty one gives an empty result
// instead of an object with a blank message.
PyResult AuthService::Handle_GetPostAuthenticationMessage(PyCallArgs& call)
{
    const std::string& message = QAXServerConfig::get()->account.loginMessage;
    if (message.empty())
        return PyResult();
    PyDict* args = new PyDict();
    args->SetItemString("message", new PyString(message));
    // The dictionary supplies the fields of the util.KeyVal, here the single field "message".
    return new PyObject("util.KeyVal", args);
}

/************************************************************************/
/* ClientStatsMgr                                                       */
/************************************************************************/
ClientStatsMgr::ClientStatsMgr(PyServiceMgr* mgr) : PyService(mgr, "clientStatsMgr")
{
    RegisterCall("SubmitStats", &ClientStatsMgr::Handle_SubmitStats);
}

// The statistics are not even decoded, so malformed arguments get the same empty answer as good
// ones.
PyResult ClientStatsMgr::Handle_SubmitStats(PyCallArgs& call)
{
    sLog.Debug("ClientStatsMgr", "Called SubmitStats stub.");
    return PyResult();
}

/************************************************************************/
/* UserService                                                          */
/************************************************************************/
UserService::UserService(PyServiceMgr* mgr) : PyService(mgr, "userSvc")
{
    RegisterCall("GetRedeemTokens", &UserService::Handle_GetRedeemTokens);
}

// An empty list, not an empty result, so the reply has the same type as one with tokens in it.
PyResult UserService::Handle_GetRedeemTokens(PyCallArgs& call)
{
    sLog.Debug("UserService", "Called GetRedeemTokens stub.");
    return new PyList();
}

/************************************************************************/
/* ContractProxyService                                                 */
/************************************************************************/
ContractProxyService::ContractProxyService(PyServiceMgr* mgr)
    : PyService(mgr, "contractProxy")
{
    RegisterCall("GetLoginInfo", &ContractProxyService::Handle_GetLoginInfo);
}

// Each of the three entries is a rowset with columns but no rows. The keys, column names, types
// and column order are what the receiver sees, so changing one of them changes the reply even
// though it holds no contracts.
PyResult ContractProxyService::Handle_GetLoginInfo(PyCallArgs& call)
{
    PyDict* info = new PyDict();
    // The second column of "needsAttention" has no name.
    info->SetItemString("needsAttention", EmptyRowSet({{"contractID", DBTYPE_I4}, {"", DBTYPE_I4}}));
    info->SetItemString("inProgress", EmptyRowSet({{"contractID", DBTYPE_I4},
                                                   {"startStationID", DBTYPE_I4},
                                                   {"endStationID", DBTYPE_I4},
                                                   {"expires", DBTYPE_FILETIME}}));
    info->SetItemString("assignedToMe", EmptyRowSet({{"contractID", DBTYPE_I4}, {"issuerID", DBTYPE_I4}}));
    return new PyObject("util.KeyVal", info);
}
