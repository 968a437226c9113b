#ifndef QAX_QAXSERVER_SYSTEM_DUNGEONSERVICE_H
#define QAX_QAXSERVER_SYSTEM_DUNGEONSERVICE_H

#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

// The services of the client's dungeon editing tools; they keep no state and answer
// with nothing.

// "dungeon": the editor's catalogue queries.
class DungeonService : public PyService
{
public:
    explicit DungeonService(PyServiceMgr* mgr);

    PyResult Handle_DEGetFactions(PyCallArgs& call);
    PyResult Handle_DEGetDungeons(PyCallArgs& call);
    PyResult Handle_DEGetRooms(PyCallArgs& call);
};

// "keeper": hands out the level editor, a bound object without calls.
class KeeperService : public PyService
{
public:
    explicit KeeperService(PyServiceMgr* mgr);

    PyResult Handle_GetLevelEditor(PyCallArgs& call);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

class KeeperBound : public PyBoundObject
{
public:
    explicit KeeperBound(PyServiceMgr* mgr);

    void Release() override { delete this; }
};

// "scenario": built, but start-up registers no service of this name.
class ScenarioService : public PyService
{
public:
    explicit ScenarioService(PyServiceMgr* mgr);

    PyResult Handle_ResetD(PyCallArgs& call);
};

#endif
