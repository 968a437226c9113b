#ifndef QAX_QAXSERVER_CORPORATION_CORPORATIONSERVICE_H
#define QAX_QAXSERVER_CORPORATION_CORPORATIONSERVICE_H

#include "qax-server/core/PyService.h"
#include "qax-server/corporation/CorporationDB.h"

// "corporationSvc": the NPC side of the corporation world (factions and NPC
// corporations, NPC divisions), employment records, and fixed empty answers for
// medals and recruitment adverts. Read only.
class CorporationService : public PyService
{
public:
    explicit CorporationService(PyServiceMgr* mgr);

    PyResult Handle_GetFactionInfo(PyCallArgs& call);
    PyResult Handle_GetNPCDivisions(PyCallArgs& call);
    PyResult Handle_GetEmploymentRecord(PyCallArgs& call);
    PyResult Handle_GetMedalsReceived(PyCallArgs& call);
    PyResult Handle_GetAllCorpMedals(PyCallArgs& call);
    PyResult Handle_GetRecruitmentAdTypes(PyCallArgs& call);
    PyResult Handle_GetRecruitmentAdsByCriteria(PyCallArgs& call);

protected:
    CorporationDB mDB;
};

// "LPSvc": loyalty points, answered with fixed values.
class LPService : public PyService
{
public:
    explicit LPService(PyServiceMgr* mgr);

    PyResult Handle_GetLPForCharacterCorp(PyCallArgs& call);
    PyResult Handle_GetLPsForCharacter(PyCallArgs& call);
};

#endif
