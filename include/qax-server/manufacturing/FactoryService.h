#ifndef QAX_QAXSERVER_MANUFACTURING_FACTORYSERVICE_H
#define QAX_QAXSERVER_MANUFACTURING_FACTORYSERVICE_H

#include <cstdint>

#include "qax-server/core/PyService.h"

class PyRep;

// The material tables of the factory service. Holds no state; failures are logged on
// DATABASE__ERROR.
class FactoryDB
{
public:
    // "util.Rowset"s, or null: every activity's materials of a type; the materials one
    // manufacturing run of a product uses up.
    PyRep* SelectTypeActivityMaterials(uint32_t typeID);
    PyRep* SelectMaterialComposition(uint32_t typeID);
};

// "factory": a blueprint's attributes and the material lists of the industry windows.
class FactoryService : public PyService
{
public:
    explicit FactoryService(PyServiceMgr* mgr);

    PyResult Handle_GetBlueprintAttributes(PyCallArgs& call);
    PyResult Handle_GetMaterialsForTypeWithActivity(PyCallArgs& call);
    PyResult Handle_GetMaterialCompositionOfItemType(PyCallArgs& call);

protected:
    FactoryDB mDB;
};

#endif
