#ifndef QAX_QAXSERVER_CHARACTER_CERTIFICATEMGRSERVICE_H
#define QAX_QAXSERVER_CHARACTER_CERTIFICATEMGRSERVICE_H

#include <cstdint>
#include <map>
#include <vector>

#include "qax-server/core/PyService.h"

class PyObject;
class PyRep;

// The certificate tables; no state.
class CertificateMgrDB
{
public:
    // "util.Rowset" of the character's certificates: none are kept.
    PyObject* GetMyCertificates(uint32_t characterID);
    // New trees, or null on a query error.
    PyRep* GetCertificateCategories();
    PyRep* GetCertificateClasses();
    PyRep* GetAllShipCertificateRecommendations();
};

// "certificateMgr": the three certificate tables through the object cache (read once a
// run), the character's certificates (none), and grants and visibility changes, which
// are logged and refused.
class CertificateMgrService : public PyService
{
public:
    explicit CertificateMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetMyCertificates(PyCallArgs& call);
    PyResult Handle_GetCertificateCategories(PyCallArgs& call);
    PyResult Handle_GetAllShipCertificateRecommendations(PyCallArgs& call);
    PyResult Handle_GetCertificateClasses(PyCallArgs& call);
    PyResult Handle_GrantCertificate(PyCallArgs& call);
    PyResult Handle_BatchCertificateGrant(PyCallArgs& call);
    PyResult Handle_BatchCertificateUpdate(PyCallArgs& call);

    // Neither is supported: each logs the request and its refusal (one line each for a
    // whole batch) and grants or changes nothing.
    bool GrantCertificate(uint32_t characterID, uint32_t certificateID);
    std::vector<int32_t> GrantCertificates(uint32_t characterID, const std::vector<int32_t>& certificateIDs);
    void UpdateCertificateFlags(uint32_t characterID, const std::map<int32_t, int32_t>& visibility);

protected:
    PyResult _CachedTable(const char* method, PyRep* (CertificateMgrDB::*query)());

    CertificateMgrDB mDB;
};

#endif
