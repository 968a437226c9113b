/*
 * Bounds the lists a client may send in a call, and sums up in one log line what was skipped while
 * working through a list. The checks share CallListLimit and throw a PyException when a list is
 * too long, so the code after them runs only for a list within the limit.
 */
#include "qax-server/core/CallLists.h"

#include <unordered_set>

#include "common/log/LogNew.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/QAXServerConfig.h"

// Gives the smaller of the server setting and the caller's own limit, where 0 means no limit. A
// setting of 1000 gives 200 for an own limit of 200, and 1000 for an own limit of 0. A setting of
// 0 gives the own limit back.
size_t CallListLimit(size_t ownLimit)
{
    const size_t setting = QAXServerConfig::get()->net.maxCallListLength;
    if (setting == 0)
        return ownLimit;
    return ownLimit != 0 && ownLimit < setting ? ownLimit : setting;
}

void CheckCallList(const PyCallArgs& call, size_t count, const char* what, size_t ownLimit)
{
    const size_t limit = CallListLimit(ownLimit);
    if (limit == 0 || count <= limit)
        return;
    sLog.Error("Call lists", "%s: a call with %zu %s refused (at most %zu).", call.CallerName(), count, what, limit);
    throw PyException(MakeCustomError("At most %zu %s at a time.", limit, what));
}

SkippedElements::SkippedElements(LogType type, std::string prefix, size_t total, const char* what)
    : mType(type), mPrefix(std::move(prefix)), mTotal(total), mWhat(what)
{
}

// The summary is written on destruction, so it also appears when the loop over the elements is
// left early.
SkippedElements::~SkippedElements()
{
    if (mTallies.empty() || !is_log_enabled(mType))
        return;
    std::string reasons;
    for (const Tally& tally : mTallies) {
        if (!reasons.empty())
            reasons += ", ";
        reasons += std::to_string(tally.count) + " " + tally.reason + " (first " + std::to_string(tally.first) + ")";
    }
    LogTypePrint(mType, "%s: %zu of %zu %s skipped: %s.", mPrefix.c_str(), count(), mTotal, mWhat, reasons.c_str());
}

void CheckCallListArg(const PyCallArgs& call, size_t index, const char* what, size_t ownLimit)
{
    // A missing argument, or one of another type, is not judged here but left to the decoding. A
    // dictionary counts by its entries.
    const PyRep* arg = call.tuple != nullptr && index < call.tuple->size() ? call.tuple->GetItem(index) : nullptr;
    if (arg == nullptr)
        return;
    if (arg->IsList())
        CheckCallList(call, arg->AsList()->size(), what, ownLimit);
    else if (arg->IsDict())
        CheckCallList(call, arg->AsDict()->size(), what, ownLimit);
    else if (arg->IsTuple())
        CheckCallList(call, arg->AsTuple()->size(), what, ownLimit);
}

void SkippedElements::Add(const char* reason, int64_t id)
{
    for (Tally& tally : mTallies) {
        if (tally.reason == reason) {
            ++tally.count;
            return;
        }
    }
    // Only the first ID of a reason is kept; later ones just raise its count, so the log line
    // stays short for long lists.
    mTallies.push_back(Tally{reason, 1, id});
}

size_t SkippedElements::count() const
{
    size_t n = 0;
    for (const Tally& tally : mTallies)
        n += tally.count;
    return n;
}

// Keeps the order of first appearance: 5, 3, 5, -1 gives 5, 3, 4294967295, as a negative ID wraps
// when it becomes unsigned.
std::vector<uint32_t> DistinctIDs(const std::vector<int32_t>& ids)
{
    std::vector<uint32_t> distinct;
    distinct.reserve(ids.size());
    std::unordered_set<uint32_t> seen;
    for (int32_t id : ids)
        if (seen.insert(static_cast<uint32_t>(id)).second)
            distinct.push_back(static_cast<uint32_t>(id));
    return distinct;
}
