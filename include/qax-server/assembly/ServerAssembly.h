#ifndef QAX_QAXSERVER_ASSEMBLY_SERVERASSEMBLY_H
#define QAX_QAXSERVER_ASSEMBLY_SERVERASSEMBLY_H

class CommandDispatcher;
class EntityList;
class ItemFactory;
class PyServiceMgr;
class QAXServerConfig;

// The server put together from its areas, for main and for tests that run the whole
// server in their own process.

// Plugs every area's item, type and space classes into the factory and the space
// hooks, and the solar-system booter into the entity list. Before any item loads.
void RegisterAllClasses(ItemFactory& factory, EntityList& entityList);
// Creates every service and registers it with the manager, which owns them from
// then on. One line per service, in the start-up order.
void CreateServices(PyServiceMgr& services, const QAXServerConfig& config, CommandDispatcher& commands);

#endif
