#ifndef QAX_QAXSERVER_MINING_REPROCESSINGDB_H
#define QAX_QAXSERVER_MINING_REPROCESSINGDB_H

#include <cstdint>
#include <set>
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
    // Of the types, those with refining rows of their own (refinable) and those one of
    // whose materials (as GetRecoverables selects them) is recycled (recyclable): two
    // queries per kIDsPerQuery / 2 types.
    bool GetOptions(const std::vector<uint32_t>& typeIDs, std::set<uint32_t>& refinable, std::set<uint32_t>& recyclable);
    // The station's reprocessing efficiency and the share it keeps.
    bool LoadStatic(uint32_t stationID, double& efficiency, double& tax);
    // Appends the type's materials: its refining rows and the manufacturing rows of the
    // blueprints that make it, one per material with the smallest quantity; true also
    // when there are none.
    bool GetRecoverables(uint32_t typeID, std::vector<Recoverable>& into);
};

#endif
