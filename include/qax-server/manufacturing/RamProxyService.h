#ifndef QAX_QAXSERVER_MANUFACTURING_RAMPROXYSERVICE_H
#define QAX_QAXSERVER_MANUFACTURING_RAMPROXYSERVICE_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-server/account/AccountDB.h"
#include "qax-server/core/PyService.h"
#include "qax-server/manufacturing/RamProxyDB.h"

class BillOfMaterials;
class Call_CompleteJob;
class Call_InstallJob;
class Client;
class InventoryItem;
class PathElement;
class Rsp_InstallJob;

// "ramProxy": manufacturing, research and copying jobs on the assembly lines of an
// installation. A quote checks the installation rules and prices the job; an install
// writes the job, reserves the line, charges the character, parks the blueprint (flag
// 36) and uses up the materials, all in one transaction; a completion gives the
// blueprint back, returns the undamaged share of the materials and delivers the
// activity's result, once. Refusals a player sees are thrown UserErrors.
class RamProxyService : public PyService
{
public:
    // Activities.
    static const int32_t kManufacturing = 1;
    static const int32_t kProductivityResearch = 3;
    static const int32_t kMaterialResearch = 4;
    static const int32_t kCopying = 5;
    // The longest job, in seconds.
    static const uint32_t kMaxProductionTime = 2592000;
    // Most runs of one job (copies for copying).
    static const int32_t kMaxRuns = 10000;
    // Longest description of a job, in characters.
    static const size_t kMaxDescriptionLength = 255;
    // Journal entry type of an installation's cost.
    static const uint32_t kEntryManufacturing = 56;

    explicit RamProxyService(PyServiceMgr* mgr);

    PyResult Handle_GetJobs2(PyCallArgs& call);
    PyResult Handle_AssemblyLinesSelect(PyCallArgs& call);
    PyResult Handle_AssemblyLinesGet(PyCallArgs& call);
    PyResult Handle_InstallJob(PyCallArgs& call);
    PyResult Handle_CompleteJob(PyCallArgs& call);

    // The clock of installations and completions (a file time); tests set their own.
    void SetClock(std::function<uint64_t()> clock) { mClock = std::move(clock); }

protected:
    // Each throws the first refusal.
    void _CheckInstallRules(const Call_InstallJob& args, RefPtr<InventoryItem> item, const PathElement& bomLocation,
                            Client* client);
    void _CheckInstallResources(const Rsp_InstallJob& quote, const PathElement& bomLocation,
                                const std::vector<MaterialRequirement>& requirements, uint32_t runs, Client* client);
    void _CheckCompletion(const Call_CompleteJob& args, Client* client);

    // Whether the job's products may go to flag: the hangar flags its installation allows.
    // Throws the refusal of a corporation division the caller lacks the role of.
    bool _OutputFlagAllowed(const Call_InstallJob& args, uint32_t flag, Client* client);
    bool _QuoteJob(const Call_InstallJob& args, RefPtr<InventoryItem> item, Client* client, Rsp_InstallJob& into);
    void _FillBillOfMaterials(const std::vector<MaterialRequirement>& requirements, double materialMultiplier,
                              double charMaterialMultiplier, uint32_t runs, BillOfMaterials& into);
    void _FillMissingMaterials(const std::vector<MaterialRequirement>& requirements, const PathElement& bomLocation,
                               Client* client, double materialMultiplier, double charMaterialMultiplier, uint32_t runs,
                               std::map<int32_t, PyRep*>& into);
    // The caller's stacks at the BOM location, lowest item id first.
    void _CollectBOMItems(const PathElement& bomLocation, Client* client, std::vector<RefPtr<InventoryItem>>& into);
    // The job row, the charge, the parked blueprint and the used materials; false when
    // nothing was done.
    bool _Install(const Call_InstallJob& args, RefPtr<InventoryItem> item, const PathElement& bomLocation,
                  const Rsp_InstallJob& quote, const std::vector<MaterialRequirement>& requirements, int32_t outputFlag,
                  Client* client);

    RamProxyDB mDB;
    AccountDB mAccountDB;
    std::function<uint64_t()> mClock;
};

#endif
