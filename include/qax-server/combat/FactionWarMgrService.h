#ifndef QAX_QAXSERVER_COMBAT_FACTIONWARMGRSERVICE_H
#define QAX_QAXSERVER_COMBAT_FACTIONWARMGRSERVICE_H

#include <cstdint>

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

class PyDict;

// The faction-warfare rows.
class FactionWarMgrDB
{
public:
    // Faction id -> militia corporation id of the factions that have one; null after a log line.
    PyDict* GetWarFactions();
    // The fixed faction-warfare system table.
    PyDict* GetFacWarSystems();
    // The faction's militia corporation; 0 when it has none, is unknown or the query fails.
    uint32_t GetFactionMilitiaCorporation(uint32_t factionID);
};

// "facWarMgr": which factions run a militia and which corporation it is, the
// faction-warfare systems, and an (empty) rank overview.
class FactionWarMgrService : public PyService
{
public:
    explicit FactionWarMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetWarFactions(PyCallArgs& call);
    PyResult Handle_GetFacWarSystems(PyCallArgs& call);
    PyResult Handle_GetCharacterRankOverview(PyCallArgs& call);
    PyResult Handle_GetFactionMilitiaCorporation(PyCallArgs& call);

protected:
    FactionWarMgrDB m_db;
};

// "warRegistry": binds only, to an object that lists wars (none).
class WarRegistryService : public PyService
{
public:
    explicit WarRegistryService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

class WarRegistryBound : public PyBoundObject
{
public:
    explicit WarRegistryBound(PyServiceMgr* mgr);

    void Release() override { delete this; }

    PyResult Handle_GetWars(PyCallArgs& call);
};

#endif
