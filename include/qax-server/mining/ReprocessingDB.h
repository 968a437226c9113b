#ifndef QAX_QAXSERVER_MINING_REPROCESSINGDB_H
#define QAX_QAXSERVER_MINING_REPROCESSINGDB_H

#include <cstdint>
#include <vector>

// One material a type yields: its type and the quantity per portion of the source.
struct Recoverable {
    int32_t typeID;
    int32_t amountPerBatch;
};

// The database side of reprocessing: the station's rates and what a type yields. No state;
// failures are logged under DATABASE__ERROR and answered false.
class ReprocessingDB
{
public:
    // The type has refining rows of its own.
    bool IsRefinable(uint32_t typeID);
    // One of the type's materials (as GetRecoverables selects them) is recycled.
    bool IsRecyclable(uint32_t typeID);
    // The station's reprocessing efficiency and the share it keeps.
    bool LoadStatic(uint32_t stationID, double& efficiency, double& tax);
    // Appends the type's materials: its refining rows and the manufacturing rows of the
    // blueprints that make it, one per material with the smallest quantity; true also
    // when there are none.
    bool GetRecoverables(uint32_t typeID, std::vector<Recoverable>& into);
};

#endif
