/*
 * Lists industry jobs and assembly lines, and quotes, installs and completes jobs. An installation
 * checks the rules, prices the job and loads its materials; then it either returns the quote or
 * checks money, time and materials and writes the job. A completion checks the job's state,
 * returns the installed item and delivers the results. Broken game rules leave through Refuse as
 * exceptions, while malformed requests and failed writes come back as PyRefuse. Installing and
 * completing each do their item changes inside one ItemTransaction, so that a job takes effect as
 * a whole or not at all.
 */
#include "qax-server/manufacturing/RamProxyService.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "common/utils/StrUtils.h"
#include "qax-common/packets/Industry.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/account/AccountService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/inventory/ItemTransaction.h"
#include "qax-server/manufacturing/Blueprint.h"

namespace {

const uint32_t kBlueprintCategory = 9;
// Corporation roles.
const int64_t kRoleFactoryManager = 1LL << 10;
const int64_t kRoleCorpManufacturing = 1LL << 50;
const int64_t kRoleCorpResearch = 1LL << 51;
// Character attributes.
const uint32_t kAttrManufactureSlots = 196;
const uint32_t kAttrResearchSlots = 467;
// These attributes do not share one scale: _QuoteJob divides kAttrResearchMaterial by 100 and uses
// the other material and time attributes as plain factors.
const uint32_t kAttrManufactureMaterial = 369;
const uint32_t kAttrManufactureTime = 219;
const uint32_t kAttrResearchMaterial = 386;
const uint32_t kAttrProductivityTime = 385;
const uint32_t kAttrMaterialResearchTime = 398;
const uint32_t kAttrCopyTime = 387;
const uint32_t kAttrSkillLevel = 280;
// Restriction mask bits of a line.
const uint32_t kRestrictSecurity = 1;
// The bits 4 and 8 also appear as the literals 4 and 12 in the line queries of RamProxyDB, so a
// change here has to be made there too.
const uint32_t kRestrictCorporation = 4;
const uint32_t kRestrictAlliance = 8;
// File-time units of a second.
const uint64_t kSecond = 10000000ULL;

// Must hold before HangarRole is called, because the shift there is counted from the first
// division: kFlagCorpHangarFirst + 2 gives bit 16, while a flag outside the range would name an
// unrelated role or shift too far.
bool IsCorpHangar(uint32_t flag) { return flag >= kFlagCorpHangarFirst && flag <= kFlagCorpHangarLast; }
// The role that guards a corporation hangar division.
int64_t HangarRole(uint32_t flag) { return 1LL << (14 + (flag - kFlagCorpHangarFirst)); }

// Never returns, so the code after a failed check can rely on the condition having passed, as
// _CheckInstallRules does throughout.
[[noreturn]] void Refuse(const char* type, const std::map<std::string, PyRep*>& keywords = {})
{
    throw PyException(MakeUserError(type, keywords));
}

// A computed count as an unsigned 32-bit value: what cannot be counted is 0, what is too
// large is the largest.
uint32_t ClampCount(double value)
{
    // Runs before the cast because converting NaN, infinity or a value out of range to uint32_t is
    // undefined behaviour. Infinity therefore ends up as 0, not as the largest value.
    if (!std::isfinite(value) || value <= 0.0)
        return 0;
    if (value >= static_cast<double>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}
// Rounding that does not turn a product's last bit into a whole unit (330.00000000000006 is 330).
uint32_t CeilCount(double value) { return ClampCount(std::ceil(value - std::fabs(value) * 1e-12)); }
// The mirror of CeilCount: a product just below a whole number, such as 329.99999999999994, still
// counts as 330. The slack is a share of the value, about 3.3e-10 at 330, so a real fraction like
// 329.5 is still cut to 329.
uint32_t TruncCount(double value) { return ClampCount(std::trunc(value + std::fabs(value) * 1e-12)); }

// The amount of a material the bill of materials shows, and the amount the job uses up.
uint32_t BaseAmount(const MaterialRequirement& req, double materialMultiplier, uint32_t runs)
{
    // Rounds once for all runs together: 3 units at 1.1 for 10 runs make 33, whereas rounding each
    // run up to 4 would make 40. The multiplication is done in double, so large counts do not wrap
    // before ClampCount sees them.
    return CeilCount(req.quantity * materialMultiplier * runs);
}
// The character's multiplier applies only to materials a job uses up whole, and it acts on the
// base after rounding: 33 at 1.25 is 41.25, so 42 are taken. The shortage report, the resource
// check and the installation all have to get their amounts here, or the player would be quoted one
// amount and charged another.
uint32_t ConsumedAmount(const MaterialRequirement& req, double materialMultiplier, double charMaterialMultiplier,
                        uint32_t runs)
{
    const uint32_t base = BaseAmount(req, materialMultiplier, runs);
    return req.damagePerJob == 1.0 ? CeilCount(base * charMaterialMultiplier) : base;
}

// isSkillCheck stays 0 because skills never become lines; _FillBillOfMaterials puts them into a
// map of their own.
MaterialList_Line Line(uint32_t typeID, uint32_t quantity, double damagePerJob)
{
    MaterialList_Line line;
    line.requiredTypeID = static_cast<int32_t>(typeID);
    // The cap keeps an amount above INT32_MAX from turning negative in the signed field.
    line.quantity = static_cast<int32_t>(std::min<uint32_t>(quantity, INT32_MAX));
    line.damagePerJob = damagePerJob;
    line.isSkillCheck = 0;
    line.requiresHP = false;
    return line;
}

// Takes over the caller's reference to value. A new key starts as a null slot, and for a key seen
// before the old object is released, so a duplicate replaces the earlier entry and does not add to
// it.
void SetEntry(std::map<int32_t, PyRep*>& map, uint32_t key, PyRep* value)
{
    PyRep*& slot = map[static_cast<int32_t>(key)];
    PyDecRef(slot);
    slot = value;
}

// A named integer argument: absent leaves value as it is; false for another kind.
bool NamedInteger(const PyCallArgs& call, const char* name, int64_t& value)
{
    auto it = call.byname.find(name);
    if (it == call.byname.end() || it->second == nullptr)
        return true;
    const PyRep* rep = it->second;
    // Flags such as quoteOnly may arrive as an integer or as a bool, so a bool is accepted and
    // becomes 0 or 1.
    if (rep->IsInt())
        value = rep->AsInt()->value();
    else if (rep->IsLong())
        value = rep->AsLong()->value();
    else if (rep->IsBool())
        value = rep->AsBool()->value() ? 1 : 0;
    else
        return false;
    return true;
}

}  // namespace

// _Install and _CheckCompletion both read the time through mClock. It has to count in the
// file-time units of kSecond, because the end time stored by the one is compared with the clock by
// the other.
RamProxyService::RamProxyService(PyServiceMgr* mgr) : PyService(mgr, "ramProxy"), mClock(GetFileTimeNow)
{
    RegisterCall("GetJobs2", &RamProxyService::Handle_GetJobs2);
    RegisterCall("AssemblyLinesSelect", &RamProxyService::Handle_AssemblyLinesSelect);
    RegisterCall("AssemblyLinesGet", &RamProxyService::Handle_AssemblyLinesGet);
    RegisterCall("InstallJob", &RamProxyService::Handle_InstallJob);
    RegisterCall("CompleteJob", &RamProxyService::Handle_CompleteJob);
}

/************************************************************************/
/* Jobs and lines                                                       */
/************************************************************************/
PyResult RamProxyService::Handle_GetJobs2(PyCallArgs& call)
{
    Call_GetJobs2 args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode call args.");
    Client* client = call.client;
    const uint32_t ownerID = static_cast<uint32_t>(args.ownerID);
    // This test comes before the general one so that a member without the role is told why the
    // list is empty. An owner that is neither the character nor its corporation gets an empty
    // result with no message.
    if (ownerID == client->GetCorporationID() && (client->GetCorpRole() & kRoleFactoryManager) == 0) {
        client->SendInfoModalMsg("You cannot view your corporation's jobs because you do not possess the role "
                                 "\"Factory Manager\".");
        return PyResult();
    }
    if (ownerID != client->GetCharacterID() && ownerID != client->GetCorporationID())
        return PyResult();
    return mDB.SelectJobs(ownerID, args.completed, static_cast<uint64_t>(args.fromDate),
                          static_cast<uint64_t>(args.toDate));
}

// The filter only picks the query; the region, character or corporation ID comes from the client
// object and not from the arguments, so a caller cannot ask for the lines of somebody else.
PyResult RamProxyService::Handle_AssemblyLinesSelect(PyCallArgs& call)
{
    Call_AssemblyLinesSelect args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Unable to decode args.");
    Client* client = call.client;
    if (args.filter == "region")
        return mDB.SelectPublicLines(client->GetRegionID());
    if (args.filter == "char")
        return mDB.SelectPersonalLines(client->GetCharacterID());
    if (args.filter == "corp")
        return mDB.SelectCorporationLines(client->GetCorporationID());
    if (args.filter == "alliance") {
        client->SendInfoModalMsg("Alliances are not implemented yet.");
        return PyResult();
    }
    return PyRefuse(SERVICE__ERROR, "Unknown filter '%s'.", args.filter.c_str());
}

PyResult RamProxyService::Handle_AssemblyLinesGet(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Unable to decode args.");
    return mDB.SelectLinesOfContainer(static_cast<uint32_t>(args.arg));
}

/************************************************************************/
/* Installation                                                         */
/************************************************************************/
PyResult RamProxyService::Handle_InstallJob(PyCallArgs& call)
{
    Call_InstallJob args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    Client* client = call.client;
    // The helpers below use client->GetChar() without testing it, so a missing character has to be
    // caught here.
    if (!client->GetChar())
        return PyRefuse(SERVICE__ERROR, "%s: Job installed without a character.", client->GetName());
    // Counts that reach amounts and times are bounded, and so is the text the job row keeps.
    if (args.runs <= 0 || args.licensedProductionRuns < 0 || Utf8Length(args.description) > kMaxDescriptionLength)
        return PyRefuse(SERVICE__ERROR, "%s: Refused job of %d runs (%d licensed), description of %zu bytes.",
                        client->GetName(), args.runs, args.licensedProductionRuns, args.description.size());
    // An argument that is absent keeps these defaults, which mean a real installation and no limit
    // on when it may start.
    int64_t quoteOnly = 0;
    int64_t latestStart = INT64_MAX;
    if (!NamedInteger(call, "quoteOnly", quoteOnly) || !NamedInteger(call, "maxJobStartTime", latestStart))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    RefPtr<InventoryItem> item = factory.GetItem(static_cast<uint32_t>(args.installedItemID));
    if (!item)
        return PyResult();
    if (item->IsHeld())
        return PyRefuse(SERVICE__ERROR, "%s: Item %u is held by a job or an order.", client->GetName(), item->itemID());
    // A flag of 0 means that the caller made no choice: the results then go where the item lies
    // now. This has to be read before _Install moves the item to kFlagJobBlueprint.
    const int32_t outputFlag = args.flagOutput != 0 ? args.flagOutput : static_cast<int32_t>(item->flag());

    PathElement bomLocation;
    if (args.bomPath != nullptr)
        CheckCallList(call, args.bomPath->size(), "path elements");
    // Only the first path element is used. Its locationID and flag name the place from which the
    // materials are taken.
    if (args.bomPath == nullptr || args.bomPath->empty() || !bomLocation.Decode(args.bomPath->GetItem(0)))
        return PyRefuse(SERVICE__ERROR, "Failed to decode BOM location.");

    // The rules come before the price because _QuoteJob and _Install build on what they prove: the
    // item is a blueprint, the activity is a supported one and the runs are within kMaxRuns.
    _CheckInstallRules(args, item, bomLocation, client);
    if (!_OutputFlagAllowed(args, static_cast<uint32_t>(outputFlag), client))
        return PyRefuse(SERVICE__ERROR, "%s: Refused output flag %d.", client->GetName(), outputFlag);

    Rsp_InstallJob quote;
    if (!_QuoteJob(args, item, client, quote))
        return PyResult();
    // Holds for quotes as well as installations. The line's next free time is compared with the
    // latest start the caller accepts, and an equal time passes.
    if (quote.maxJobStartTime > latestStart)
        Refuse("RamCannotGuaranteeStartTime");

    std::vector<MaterialRequirement> requirements;
    if (!mDB.LoadActivityMaterials(item->typeID(), args.activityID, requirements))
        return PyResult();
    // Was checked above to be greater than 0, so the cast keeps the value.
    const uint32_t runs = static_cast<uint32_t>(args.runs);

    // A quote ends here and writes nothing. Shortages are reported as data in the reply, where the
    // installation below would refuse, and the balance is not looked at.
    if (quoteOnly != 0) {
        _FillBillOfMaterials(requirements, quote.materialMultiplier, quote.charMaterialMultiplier, runs, quote.bom);
        _FillMissingMaterials(requirements, bomLocation, client, quote.materialMultiplier,
                              quote.charMaterialMultiplier, runs, quote.missingMaterials);
        return quote.Encode();
    }
    _CheckInstallResources(quote, bomLocation, requirements, runs, client);
    // The rules and resources have passed by now, so false means that a write or an item change
    // failed, or that the transaction did not begin or commit.
    if (!_Install(args, item, bomLocation, quote, requirements, outputFlag, client))
        return PyRefuse(SERVICE__ERROR, "%s: Failed to install a job on line %d; nothing has changed.",
                        client->GetName(), args.installationAssemblyLineID);
    return PyResult();
}

// Returns only when all rules pass. The first broken one throws, so the order decides which
// message the player sees. Later rules lean on earlier ones: the blueprint proved by rule 1 gives
// the output type for rule 2, and the line loaded in rule 5 serves rules 6 and 7. Nothing is
// changed here, which lets quotes and installations share the same checks.
void RamProxyService::_CheckInstallRules(const Call_InstallJob& args, RefPtr<InventoryItem> item,
                                         const PathElement& bomLocation, Client* client)
{
    const RefPtr<Character> character = client->GetChar();
    const uint32_t lineID = static_cast<uint32_t>(args.installationAssemblyLineID);
    const uint32_t containerID = static_cast<uint32_t>(args.installationContainerID);
    const int64_t roles = client->GetCorpRole();
    // May be null until the switch below has refused everything that is not a blueprint; after the
    // switch it can be used without a test.
    Blueprint* blueprint = dynamic_cast<Blueprint*>(item.get());

    // 1. The activity and the item it needs; the runs within the blueprint's limits.
    const ItemType* output = nullptr;
    switch (args.activityID) {
        case kManufacturing:
        case kProductivityResearch:
        case kMaterialResearch:
        case kCopying:
            if (item->categoryID() != kBlueprintCategory || blueprint == nullptr)
                Refuse("RamActivityRequiresABlueprint");
            break;
        default:
            Refuse("RamActivityInvalid");
    }
    // A limit of 0 means no cap of its own for manufacturing. For copying it refuses every
    // request, because the licensed runs must be at least 1 and at most the limit.
    const uint32_t limit = blueprint->type().maxProductionLimit();
    if (args.activityID == kManufacturing) {
        // A blueprint with 5 runs left takes a job of 5, since 5 - 5 is 0, and refuses one of 6.
        // The 64-bit subtraction cannot wrap.
        if (!blueprint->IsUnlimited() &&
            static_cast<int64_t>(blueprint->licensedProductionRunsRemaining()) - args.runs < 0)
            Refuse("RamTooManyProductionRuns");
        if (limit != 0 && static_cast<uint32_t>(args.runs) > limit)
            Refuse("RamTooManyProductionRuns");
        output = &blueprint->productType();
    } else {
        if (blueprint->copy())
            Refuse(args.activityID == kCopying ? "RamCannotCopyABlueprintCopy" : "RamCannotResearchABlueprintCopy");
        // A copy's runs spread the copying time: each needs at least one and at most the limit.
        if (args.activityID == kCopying &&
            (args.licensedProductionRuns < 1 || static_cast<uint32_t>(args.licensedProductionRuns) > limit))
            Refuse("RamTooManyProductionRuns");
        // Research and copying work on the blueprint itself, so rule 2 has to test the blueprint's
        // group here and the product's group when manufacturing.
        output = &blueprint->type();
    }
    // Bounds the runs for every activity, including research, where nothing above has capped them,
    // and products without a limit of their own. The time and amount calculations later multiply
    // by this count.
    if (args.runs > kMaxRuns)
        Refuse("RamTooManyProductionRuns");

    // 2. The line takes products of that group.
    if (!mDB.CanLineProduce(lineID, output->groupID()))
        Refuse("RamBadEndProductForActivity");

    // 3. A free slot of the kind.
    const bool manufacturing = args.activityID == kManufacturing;
    const uint32_t open = manufacturing ? mDB.CountOpenManufacturingJobs(client->GetCharacterID())
                                        : mDB.CountOpenResearchJobs(client->GetCharacterID());
    const EvilNumber slots = character->GetAttribute(manufacturing ? kAttrManufactureSlots : kAttrResearchSlots);
    // The new job needs a slot of its own: with 3 slots, 2 open jobs pass and 3 are refused.
    if (slots.get_int() <= static_cast<int64_t>(open))
        Refuse(manufacturing ? "MaxFactorySlotUsageReached" : "MaxResearchFacilitySlotUsageReached",
               {{"current", new PyInt(static_cast<int32_t>(open))}, {"max", slots.ToPyRep()}});

    // 4. An installation in the caller's region.
    const uint32_t region = mDB.LookupContainerRegion(containerID);
    if (region == 0)
        Refuse("RamIsNotAnInstallation");
    // Sharing the region is enough, so a job can be installed from another station. Rule 11 has
    // separate messages for a caller who is elsewhere.
    if (region != client->GetRegionID())
        Refuse("RamRangeLimitationRegion");

    // 5. A line of that installation, for that activity.
    RamProxyDB::LineRestrictions line;
    // The line and the container are two separate arguments. Without this comparison they could
    // name different places, and the region check of the one would stand in for the other.
    if (!mDB.LoadLineRestrictions(lineID, line) || line.containerID != containerID)
        Refuse("RamInstallationHasNoDefaultContent");
    if (line.activityID < 1 || line.activityID > 8)
        Refuse("RamAssemblyLineHasNoActivity");
    if (line.activityID != static_cast<uint32_t>(args.activityID))
        Refuse("RamActivityInvalid");

    // 6. Security bounds (equal passes).
    if ((line.restrictionMask & kRestrictSecurity) != 0) {
        const double security = client->GetSecurityRating();
        if (security < line.minimumCharSecurity)
            Refuse("RamAccessDeniedSecStatusTooLow");
        if (security > line.maximumCharSecurity)
            Refuse("RamAccessDeniedSecStatusTooHigh");
    }

    // 7. Alliance lines refuse everyone; corporation lines all but the owner's members.
    if ((line.restrictionMask & kRestrictAlliance) != 0)
        Refuse("RamAccessDeniedWrongAlliance");
    if ((line.restrictionMask & kRestrictCorporation) != 0 && client->GetCorporationID() != line.ownerID)
        Refuse("RamAccessDeniedWrongCorp");

    // 8. The roles of a corporation job.
    if (args.isCorpJob) {
        if ((roles & kRoleFactoryManager) == 0)
            Refuse("RamCannotInstallForCorpByRoleFactoryManager");
        // Copying counts as research here, as it does for the slots in rule 3.
        if ((roles & (manufacturing ? kRoleCorpManufacturing : kRoleCorpResearch)) == 0)
            Refuse("RamCannotInstallForCorpByRole");
    }

    // 9. The item is the installer's, or its corporation's for a corporation job.
    if (args.isCorpJob) {
        if (item->ownerID() != client->GetCorporationID())
            Refuse("RamCannotInstallItemForAnotherCorp");
    } else if (item->ownerID() != client->GetCharacterID()) {
        Refuse("RamCannotInstallItemForAnother");
    }

    // 10. A corporation hangar of the item needs its role.
    if (IsCorpHangar(item->flag()) && (roles & HangarRole(item->flag())) == 0)
        Refuse("RamAccessDeniedToBOMHangar");

    // 11. Where the item lies.
    if (IsStationID(containerID)) {
        // Only selects the message: what a station asks of the item is the same whether the caller
        // is docked there or far away.
        const bool here = client->GetLocationID() == containerID;
        // A lambda, so that the query for the name runs only when a refusal needs it and an
        // accepted request does without.
        auto stationName = [this, containerID] {
            return std::map<std::string, PyRep*>{{"location", new PyString(mDB.LookupStationName(containerID))}};
        };
        if (item->flag() == kFlagCargo)
            Refuse("RamCorpInstalledItemNotInCargo");
        if (item->locationID() != containerID) {
            if (!here)
                Refuse("RamRemoteInstalledItemNotInStation");
            Refuse(args.isCorpJob ? "RamCorpInstalledItemWrongLocation" : "RamInstalledItemWrongLocation",
                   stationName());
        }
        // The item is known to lie in the right station from here on, and only its compartment is
        // left to check: an office division for a corporation job, the personal hangar otherwise.
        if (args.isCorpJob && !IsCorpHangar(item->flag())) {
            if (here)
                Refuse("RamCorpInstalledItemWrongLocation", stationName());
            Refuse("RamRemoteInstalledItemNotInOffice");
        }
        if (!args.isCorpJob && item->flag() != kFlagHangar) {
            if (here)
                Refuse("RamInstalledItemWrongLocation", stationName());
            Refuse("RamRemoteInstalledItemInStationNotHangar");
        }
    } else if (containerID == client->GetShipID()) {
        if (character->flag() != kFlagPilot)
            Refuse("RamAccessDeniedNotPilot");
        if (item->locationID() != containerID)
            Refuse("RamInstalledItemMustBeInShip");
    }

    // 12. A corporation hangar of the materials needs its role.
    const uint32_t bomFlag = static_cast<uint32_t>(bomLocation.flag);
    // Checked apart from rule 10 because the materials may lie in another division than the item.
    // Unlike rule 9, this does not depend on isCorpJob.
    if (IsCorpHangar(bomFlag) && (roles & HangarRole(bomFlag)) == 0)
        Refuse("RamAccessDeniedToBOMHangar");
}

// Says no in two ways: a flag that does not fit the installation returns false, which
// Handle_InstallJob turns into an error, while a proper division whose role the caller lacks
// throws from here.
bool RamProxyService::_OutputFlagAllowed(const Call_InstallJob& args, uint32_t flag, Client* client)
{
    // The hangar of the installation's station (a corporation job: a division the caller may
    // use, else the refusal of its role), or the cargo of the caller's ship.
    const uint32_t containerID = static_cast<uint32_t>(args.installationContainerID);
    if (!IsStationID(containerID))
        return containerID == client->GetShipID() && flag == kFlagCargo;
    if (!args.isCorpJob)
        return flag == kFlagHangar;
    if (!IsCorpHangar(flag))
        return false;
    if ((client->GetCorpRole() & HangarRole(flag)) == 0)
        Refuse("RamAccessDeniedToBOMHangar");
    return true;
}

// Builds the multipliers up in order: LoadLineCosts sets the base values of the line's type, the
// blueprint's factors join them when manufacturing, and ApplyLineMultipliers adds the line's
// factors for the output group. The character's multipliers are kept in fields of their own
// because the bill shows base and waste amounts separately. On false, into may be partly filled
// and must not be used.
bool RamProxyService::_QuoteJob(const Call_InstallJob& args, RefPtr<InventoryItem> item, Client* client,
                                Rsp_InstallJob& into)
{
    const uint32_t lineID = static_cast<uint32_t>(args.installationAssemblyLineID);
    double costPerHour = 0.0;
    if (!mDB.LoadLineCosts(lineID, into.materialMultiplier, into.timeMultiplier, into.installCost, costPerHour))
        return false;
    const RefPtr<Character> character = client->GetChar();
    const Blueprint* blueprint = dynamic_cast<const Blueprint*>(item.get());
    if (blueprint == nullptr)
        return false;
    auto attribute = [&character](uint32_t id) { return character->GetAttribute(id).get_float(); };

    const ItemType* output = &blueprint->type();
    double baseTime = 0.0;
    into.charMaterialMultiplier = 1.0;
    into.charTimeMultiplier = 1.0;
    switch (args.activityID) {
        case kManufacturing: {
            output = &blueprint->productType();
            baseTime = blueprint->type().productionTime();
            into.materialMultiplier *= blueprint->materialMultiplier();
            into.timeMultiplier *= blueprint->timeMultiplier();
            into.charMaterialMultiplier = attribute(kAttrManufactureMaterial);
            into.charTimeMultiplier = attribute(kAttrManufactureTime);
            // The character's bonus for products of a race, in percent.
            uint32_t raceBonus = 0;
            switch (output->raceID()) {
                case 1: raceBonus = 366; break;
                case 2: raceBonus = 364; break;
                case 4: raceBonus = 363; break;
                case 8: raceBonus = 365; break;
                default: break;
            }
            // A value of 95 turns a time multiplier of 0.8 into 0.76. A race that is not listed
            // above leaves raceBonus at 0 and the multiplier as it is.
            if (raceBonus != 0)
                into.charTimeMultiplier *= character->GetAttribute(raceBonus).get_int() / 100.0;
            break;
        }
        case kProductivityResearch:
        case kMaterialResearch:
        case kCopying:
            // Read as a whole percentage, so 90 becomes 0.9; the manufacturing attribute above is
            // already a factor.
            into.charMaterialMultiplier = character->GetAttribute(kAttrResearchMaterial).get_int() / 100.0;
            if (args.activityID == kProductivityResearch) {
                baseTime = blueprint->type().researchProductivityTime();
                into.charTimeMultiplier = attribute(kAttrProductivityTime);
            } else if (args.activityID == kMaterialResearch) {
                baseTime = blueprint->type().researchMaterialTime();
                into.charTimeMultiplier = attribute(kAttrMaterialResearchTime);
            } else {
                // The copying time is spread over the most runs a copy may carry (never 0 here).
                const uint32_t limit = std::max<uint32_t>(blueprint->type().maxProductionLimit(), 1);
                // Gives the time for one copy: a copying time of 3000 with a limit of 300 is 10
                // for each licensed run, so a copy with 20 runs takes 200. The number of copies,
                // args.runs, comes in with the total below.
                baseTime = static_cast<double>(blueprint->type().researchCopyTime() / limit) *
                           args.licensedProductionRuns;
                into.charTimeMultiplier = attribute(kAttrCopyTime);
            }
            break;
        default:
            output = &item->type();
            break;
    }
    // The output group must be the one that _CheckInstallRules tested in rule 2. The line's
    // factors have to be in before the time is worked out, because the cost follows from the time.
    if (!mDB.ApplyLineMultipliers(lineID, output->groupID(), into.materialMultiplier, into.timeMultiplier))
        return false;

    // Fractions of a second are dropped: 0.9 x 0.8 x 10 runs x 600 seconds gives 4320 seconds.
    // That is 1.2 hours, so the usage cost covers 2 hours.
    const uint32_t seconds = TruncCount(into.timeMultiplier * into.charTimeMultiplier * args.runs * baseTime);
    // The cap keeps the signed field from going negative. _CheckInstallResources relies on that
    // when it casts the time back to unsigned.
    into.productionTime = static_cast<int32_t>(std::min<uint32_t>(seconds, INT32_MAX));
    // Every hour started is paid.
    into.usageCost = std::ceil(into.productionTime / 3600.0) * costPerHour;
    // Charged in whole cents.
    into.cost = AccountService::RoundToCents(into.installCost + into.usageCost);
    // The line's next free time may already be past; _Install then starts the job at the present
    // instead.
    into.maxJobStartTime = static_cast<int64_t>(mDB.LoadLineNextFreeTime(lineID));
    // The field owns its object, so the old one is released before the new one takes its place.
    PyDecRef(into.bomLocationData);
    into.bomLocationData = new PyNone();
    return true;
}

// Sorts the requirements by how a job spends them: skills go to a map, materials with a
// damagePerJob below 1 to the extras, and the others to the raw materials. The character's waste
// is a line of its own: a base of 33 at 1.25 lists 33 raw and ceil(8.25) = 9 waste, together the
// 42 that ConsumedAmount takes. A multiplier of 1 or less lists no waste.
void RamProxyService::_FillBillOfMaterials(const std::vector<MaterialRequirement>& requirements,
                                           double materialMultiplier, double charMaterialMultiplier, uint32_t runs,
                                           BillOfMaterials& into)
{
    // The three lists are released and replaced, so lines from an earlier filling are not mixed
    // with the new ones.
    for (MaterialList* list : {&into.rawMaterials, &into.extras, &into.wasteMaterials}) {
        PyDecRef(list->lines);
        list->lines = new PyList();
    }
    for (const MaterialRequirement& req : requirements) {
        if (req.isSkill) {
            SetEntry(into.skills, req.requiredTypeID, new PyInt(static_cast<int32_t>(req.quantity)));
            continue;
        }
        const uint32_t base = BaseAmount(req, materialMultiplier, runs);
        if (req.damagePerJob < 1.0) {
            into.extras.lines->AddItem(Line(req.requiredTypeID, base, req.damagePerJob).Encode());
            continue;
        }
        if (charMaterialMultiplier > 1.0)
            into.wasteMaterials.lines->AddItem(
                Line(req.requiredTypeID, CeilCount(base * (charMaterialMultiplier - 1.0)), req.damagePerJob).Encode());
        into.rawMaterials.lines->AddItem(Line(req.requiredTypeID, base, req.damagePerJob).Encode());
    }
}

void RamProxyService::_CollectBOMItems(const PathElement& bomLocation, Client* client,
                                       std::vector<RefPtr<InventoryItem>>& into)
{
    // Only the caller's stacks count, for corporation jobs as well.
    ItemFactory& factory = *mManager->item_factory;
    std::vector<uint32_t> ids;
    // A failed lookup adds nothing, so to the callers it looks like a place without materials.
    if (!factory.db().GetItemContents(static_cast<uint32_t>(bomLocation.locationID), bomLocation.flag,
                                      client->GetCharacterID(), ids))
        return;
    // Sorting by ID makes the order the same on each call, so the resource check and the
    // installation go through the stacks alike and the lowest IDs are used up first.
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        RefPtr<InventoryItem> item = factory.GetItem(id);
        if (item && !item->IsHeld())
            into.push_back(item);
    }
}

// Takes what the character has off each requirement and records only what is still lacking: 33
// units needed with stacks of 20 and 10 at hand report 3. A requirement that is met gets no entry,
// so an empty map means that nothing is missing.
void RamProxyService::_FillMissingMaterials(const std::vector<MaterialRequirement>& requirements,
                                            const PathElement& bomLocation, Client* client, double materialMultiplier,
                                            double charMaterialMultiplier, uint32_t runs,
                                            std::map<int32_t, PyRep*>& into)
{
    std::vector<RefPtr<InventoryItem>> skills;
    const RefPtr<Character> character = client->GetChar();
    character->FindByFlag(kFlagSkill, skills);
    // A skill in training lies under a flag of its own, but its present level counts like that of
    // the others.
    character->FindByFlag(kFlagSkillInTraining, skills);
    std::vector<RefPtr<InventoryItem>> stacks;
    _CollectBOMItems(bomLocation, client, stacks);

    for (const MaterialRequirement& req : requirements) {
        // For a skill, quantity is the level asked for, so neither the runs nor the multipliers
        // apply to it.
        uint64_t need = req.isSkill ? req.quantity
                                    : ConsumedAmount(req, materialMultiplier, charMaterialMultiplier, runs);
        for (const RefPtr<InventoryItem>& candidate : req.isSkill ? skills : stacks) {
            if (need == 0)
                break;
            if (candidate->typeID() != req.requiredTypeID || candidate->ownerID() != client->GetCharacterID())
                continue;
            const int64_t has = req.isSkill ? candidate->GetAttribute(kAttrSkillLevel).get_int() : candidate->quantity();
            // need is unsigned, so it is lowered by the smaller of the two values and stops at 0
            // where a plain subtraction would wrap. A negative amount counts as nothing.
            need -= std::min<uint64_t>(need, static_cast<uint64_t>(std::max<int64_t>(has, 0)));
        }
        if (need > 0)
            SetEntry(into, req.requiredTypeID, new PyInt(static_cast<int32_t>(std::min<uint64_t>(need, INT32_MAX))));
    }
}

// Refuses at the first shortage, in the order of money, time and materials. It uses the same
// stacks and the same ConsumedAmount as _Install, which has no test of its own for a need that
// stays open and so depends on this check having run just before it.
void RamProxyService::_CheckInstallResources(const Rsp_InstallJob& quote, const PathElement& bomLocation,
                                             const std::vector<MaterialRequirement>& requirements, uint32_t runs,
                                             Client* client)
{
    const double balance = client->GetBalance();
    if (balance < quote.cost)
        Refuse("NotEnoughMoney", {{"amount", new PyFloat(quote.cost)}, {"balance", new PyFloat(balance)}});
    // _QuoteJob keeps the time between 0 and INT32_MAX, so this cast does not change it. A time
    // equal to the limit passes.
    if (static_cast<uint32_t>(quote.productionTime) > kMaxProductionTime)
        Refuse("RamProductionTimeExceedsLimits", {{"productionTime", new PyInt(quote.productionTime)},
                                                   {"limit", new PyInt(static_cast<int32_t>(kMaxProductionTime))}});
    std::vector<RefPtr<InventoryItem>> stacks;
    _CollectBOMItems(bomLocation, client, stacks);
    for (const MaterialRequirement& req : requirements) {
        if (req.isSkill)
            continue;
        uint64_t need = ConsumedAmount(req, quote.materialMultiplier, quote.charMaterialMultiplier, runs);
        for (const RefPtr<InventoryItem>& stack : stacks) {
            if (need == 0)
                break;
            if (stack->typeID() != req.requiredTypeID)
                continue;
            need -= std::min<uint64_t>(need, static_cast<uint64_t>(std::max<int32_t>(stack->quantity(), 0)));
        }
        if (need > 0) {
            // A type that cannot be found still leads to the refusal, only with an empty name.
            const ItemType* type = mManager->item_factory->GetType(req.requiredTypeID);
            Refuse("RamNeedMoreForJob", {{"item", new PyString(type != nullptr ? type->name() : "")}});
        }
    }
}

// Carries out the whole installation in one transaction: the job row, the licensed runs, the
// payment with its journal entry, the blueprint's move and the materials. Each failure returns
// false before Commit. Every item is passed to Touch before it is changed, and a new step has to
// keep to that order.
bool RamProxyService::_Install(const Call_InstallJob& args, RefPtr<InventoryItem> item,
                               const PathElement& bomLocation, const Rsp_InstallJob& quote,
                               const std::vector<MaterialRequirement>& requirements, int32_t outputFlag,
                               Client* client)
{
    const uint64_t now = mClock();
    // A line that is still busy pushes the start back to the moment it is free; otherwise the job
    // begins now.
    const uint64_t begin = std::max<uint64_t>(now, static_cast<uint64_t>(quote.maxJobStartTime));
    // The seconds are widened to 64 bits before the multiplication, because even 4320 seconds are
    // 43200000000 file-time units, far beyond 32 bits.
    const uint64_t end = begin + static_cast<uint64_t>(quote.productionTime) * kSecond;
    const uint32_t owner = args.isCorpJob ? client->GetCorporationID() : client->GetCharacterID();
    const uint32_t runs = static_cast<uint32_t>(args.runs);
    // Not null here, since _CheckInstallRules has refused items that are not blueprints.
    RefPtr<Blueprint> blueprint(dynamic_cast<Blueprint*>(item.get()));

    ItemTransaction transaction(*mManager->item_factory);
    if (!transaction.Begun())
        return false;
    // Comes first because the journal entry below needs the job's ID. The owner may be the
    // corporation, while the installer is the character in either case, and the slot counts go by
    // the installer.
    const uint32_t jobID = mDB.InsertJob(owner, client->GetCharacterID(),
                                         static_cast<uint32_t>(args.installationAssemblyLineID), item->itemID(), now,
                                         begin, end, args.description, runs, outputFlag,
                                         static_cast<uint32_t>(bomLocation.locationID), args.licensedProductionRuns);
    if (jobID == 0)
        return false;
    transaction.Touch(item);
    // The runs leave the blueprint when the job is installed and not when it is delivered, so the
    // same runs cannot be promised to a second job.
    if (args.activityID == kManufacturing && !blueprint->IsUnlimited() &&
        !blueprint->AlterLicensedProductionRunsRemaining(-args.runs))
        return false;
    // The installing character pays, for a corporation job as well. A job that costs nothing
    // leaves no journal entry.
    if (quote.cost != 0.0) {
        if (!client->AddBalance(-quote.cost))
            return false;
        // Written after AddBalance so that GetBalance gives the balance with the payment already
        // taken off. The owner is recorded as the other party.
        if (!mAccountDB.AddJournalEntry(client->GetCharacterID(), kEntryManufacturing, client->GetCharacterID(),
                                        owner, std::to_string(jobID).c_str(), client->GetAccountID(),
                                        AccountService::kCashAccountKey, -quote.cost, client->GetBalance(), ""))
            return false;
    }
    // The blueprint waits in its place while the job runs.
    if (!item->Move(item->locationID(), kFlagJobBlueprint, false))
        return false;

    std::vector<RefPtr<InventoryItem>> stacks;
    _CollectBOMItems(bomLocation, client, stacks);
    for (const MaterialRequirement& req : requirements) {
        if (req.isSkill)
            continue;
        uint32_t need = ConsumedAmount(req, quote.materialMultiplier, quote.charMaterialMultiplier, runs);
        for (const RefPtr<InventoryItem>& stack : stacks) {
            if (need == 0)
                break;
            if (stack->typeID() != req.requiredTypeID)
                continue;
            transaction.Touch(stack);
            // A stack larger than the need is reduced, while one that matches it exactly goes to
            // the else branch and is deleted, so no stack of 0 is left behind. A need of 33 with
            // stacks of 20 and 30 deletes the first and leaves 17 in the second.
            if (static_cast<uint32_t>(stack->quantity()) > need) {
                // need is below the stack's signed quantity here, so it fits into int32_t and can
                // be negated.
                if (!stack->AlterQuantity(-static_cast<int32_t>(need), false))
                    return false;
                need = 0;
            } else {
                need -= static_cast<uint32_t>(stack->quantity());
                if (!stack->Delete())
                    return false;
            }
        }
    }
    return transaction.Commit();
}

/************************************************************************/
/* Completion                                                           */
/************************************************************************/
void RamProxyService::_CheckCompletion(const Call_CompleteJob& args, Client* client)
{
    const uint32_t containerID = static_cast<uint32_t>(args.containerID);
    if (containerID == client->GetShipID()) {
        const RefPtr<Character> character = client->GetChar();
        if (client->GetLocationID() != containerID || !character || character->flag() != kFlagPilot)
            Refuse("RamCompletionMustBeInShip");
    }
    uint32_t ownerID = 0, status = 0;
    uint64_t end = 0;
    if (!mDB.LoadJobCompletionState(static_cast<uint32_t>(args.jobID), ownerID, end, status))
        Refuse("RamCompletionNoSuchJob");
    // A character's own job needs no role. Another owner's job has to belong to the caller's
    // corporation, and then the factory manager role is needed, as for viewing such jobs in
    // Handle_GetJobs2.
    if (ownerID != client->GetCharacterID()) {
        if (ownerID != client->GetCorporationID())
            Refuse("RamCompletionAccessDenied");
        if ((client->GetCorpRole() & kRoleFactoryManager) == 0)
            Refuse("RamCompletionAccessDeniedByCorpRole");
    }
    // Gives a finished job a clear message early. The test that decides is the one in
    // SetJobStatus, which holds even if two completions get past this point.
    if (status != 0)
        Refuse("RamCompletionJobCompleted");
    // Cancelling skips the test of the end time, so a job can be cancelled while it is still
    // running. The tests of owner, role and status above apply to it all the same.
    if (args.cancel)
        return;
    // A job whose end equals the present time is ready.
    if (end > mClock())
        Refuse("RamCompletionInProduction");
}

// Ends a job by delivering or cancelling it. The installed item goes back first, then the
// undamaged share of the materials, then the result of the activity unless the job is cancelled,
// and the status is set last. ok carries the first failure through the steps: those after it are
// skipped, and the rollback at the end undoes the whole.
PyResult RamProxyService::Handle_CompleteJob(PyCallArgs& call)
{
    Call_CompleteJob args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Failed to decode args.");
    Client* client = call.client;
    _CheckCompletion(args, client);

    const uint32_t jobID = static_cast<uint32_t>(args.jobID);
    RamProxyDB::JobDelivery job;
    if (!mDB.LoadJobDelivery(jobID, job))
        return PyResult();
    // Results go to the job's installation; a job whose line is gone has none.
    if (job.containerID == 0)
        return PyRefuse(SERVICE__ERROR, "Job %u has no assembly line; nothing delivered.", jobID);
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    RefPtr<InventoryItem> item = factory.GetItem(job.installedItemID);
    if (!item) {
        // Nothing to give back or deliver: the job ends as cancelled, its slot free.
        if (!mDB.SetJobStatus(jobID, 2))
            return PyRefuse(SERVICE__ERROR, "%s: Failed to end job %u, whose item %u is gone.", client->GetName(),
                            jobID, job.installedItemID);
        QLOG(SERVICE__ERROR, "%s: Job %u ended as cancelled: its item %u is gone.", client->GetName(), jobID,
             job.installedItemID);
        return PyResult();
    }
    std::vector<MaterialRequirement> requirements;
    // The job row does not keep its materials, so they are read again by the item's type and
    // activity, as was done at installation.
    if (!mDB.LoadActivityMaterials(item->typeID(), static_cast<int32_t>(job.activityID), requirements))
        return PyResult();
    // Null when the installed item is no blueprint, so each activity below tests it before use and
    // fails the completion if it is missing.
    RefPtr<Blueprint> blueprint(dynamic_cast<Blueprint*>(item.get()));
    const uint32_t outputFlag = static_cast<uint32_t>(job.outputFlag);

    // Everything a completion gives, or nothing: a job is delivered once.
    ItemTransaction transaction(factory);
    bool ok = transaction.Begun();
    transaction.Touch(item);
    // Takes the item out of kFlagJobBlueprint, where _Install had put it, and does so for a
    // cancelled job too. It stays at its location, and only the flag changes.
    ok = ok && item->Move(item->locationID(), outputFlag, false);
    // The results go to the installation the job ran in.
    auto spawn = [&](uint32_t typeID, uint64_t quantity) {
        // An item's quantity is a signed 32-bit number. A larger result fails the whole
        // completion, so that the player does not receive a shortened amount.
        if (quantity > INT32_MAX)
            return false;
        ItemData data(typeID, job.ownerID, job.containerID, outputFlag, static_cast<int32_t>(quantity));
        RefPtr<InventoryItem> made = factory.SpawnItem(data);
        // Reported to the transaction before another step can fail, because a failure later on
        // rolls back what was spawned here.
        transaction.Spawned(made);
        return static_cast<bool>(made);
    };
    for (const MaterialRequirement& req : requirements) {
        if (!ok)
            break;
        // Skills are not used up, and a material with a damagePerJob of 1 leaves nothing to
        // return.
        if (req.isSkill || req.damagePerJob == 1.0)
            continue;
        // The undamaged share of what the installation used up.
        const uint64_t used = static_cast<uint64_t>(req.quantity) * job.runs;
        // With a quantity of 2, 10 runs and a damagePerJob of 0.75, used is 20 and trunc(0.25 x
        // 20) returns 5. A damagePerJob above 1 makes the product negative, and max turns that
        // into 0. An amount of 0 spawns no item.
        const uint64_t amount = static_cast<uint64_t>(std::max(0.0, std::trunc((1.0 - req.damagePerJob) * used)));
        if (amount != 0)
            ok = spawn(req.requiredTypeID, amount);
    }
    // A cancelled job skips the result but has already got its item and the undamaged materials
    // back. The cost and the licensed runs taken at installation are not returned.
    if (ok && !args.cancel) {
        switch (job.activityID) {
            case kManufacturing:
                // Each run makes one portion, so a portion size of 100 and 3 runs give 300 units.
                // The product is formed in 64 bits, and spawn refuses it if it is too large.
                ok = blueprint && spawn(blueprint->productTypeID(),
                                        static_cast<uint64_t>(blueprint->productType().portionSize()) * job.runs);
                break;
            case kProductivityResearch:
                ok = blueprint && blueprint->AlterProductivityLevel(static_cast<int32_t>(job.runs));
                break;
            case kMaterialResearch:
                ok = blueprint && blueprint->AlterMaterialLevel(static_cast<int32_t>(job.runs));
                break;
            case kCopying: {
                // For copying, the runs are the number of copies and become the quantity of the
                // new item, so they have to fit into a signed 32-bit number.
                if (!blueprint || job.runs > INT32_MAX) {
                    ok = false;
                    break;
                }
                ItemData data(blueprint->typeID(), job.ownerID, job.containerID, outputFlag,
                              static_cast<int32_t>(job.runs));
                // The copies inherit the levels the original has at delivery, while their licensed
                // runs come from the job row, as agreed at installation. One set of data describes
                // the whole stack.
                BlueprintData copy;
                copy.copy = true;
                copy.materialLevel = blueprint->materialLevel();
                copy.productivityLevel = blueprint->productivityLevel();
                copy.licensedProductionRunsRemaining = job.licensedProductionRuns;
                RefPtr<Blueprint> copies = factory.SpawnBlueprint(data, copy);
                transaction.Spawned(copies);
                ok = static_cast<bool>(copies);
                break;
            }
            default:
                // ok is left as it is, so a job with another activity still ends: its item is
                // returned and it gives no result.
                QLOG(SERVICE__ERROR, "Activity %u is currently unsupported.", job.activityID);
                break;
        }
    }
    // Comes last and decides: if another completion has ended the job in the meantime, this gives
    // false and everything delivered above is rolled back, so nothing is handed out twice.
    ok = ok && mDB.SetJobStatus(jobID, args.cancel ? 2 : 1);
    // The rollback covers a failed step as well as a failed commit, so the refusal can say that
    // nothing has changed.
    if (!ok || !transaction.Commit()) {
        transaction.Rollback();
        return PyRefuse(SERVICE__ERROR, "%s: Failed to complete job %u; nothing has changed.", client->GetName(),
                        jobID);
    }
    return PyResult();
}
