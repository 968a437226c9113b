#ifndef QAX_QAXSERVER_CORE_CALLLISTS_H
#define QAX_QAXSERVER_CORE_CALLLISTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/log/logsys.h"

class PyCallArgs;

// What a call's lists may cost: every list (or dict) a call takes holds at most
// net.maxCallListLength elements, or fewer where the call has a smaller limit of
// its own, and its elements are looked up together, one query for the list.

// The most elements of one call's list: the setting, or ownLimit when that is smaller
// (0: no limit of its own).
size_t CallListLimit(size_t ownLimit = 0);
// Refuses the whole call when count passes the limit: one log line and a CustomError
// the player sees ("At most %u <what> at a time."). Handlers only.
void CheckCallList(const PyCallArgs& call, size_t count, const char* what, size_t ownLimit = 0);
// The same for the list (or dict) that is positional argument index, before anything
// decodes it: a long one costs no walk over its elements. Any other value passes.
void CheckCallListArg(const PyCallArgs& call, size_t index, const char* what, size_t ownLimit = 0);

// The elements of one call's list that were skipped, counted by reason, so that a
// refusal of many elements is one log line, not one per element: when it goes, and any
// was skipped, it writes on type
// "<prefix>: 3 of 1000 <what> skipped: 2 not found (first 0), 1 not yours (first 77)."
class SkippedElements
{
public:
    SkippedElements(LogType type, std::string prefix, size_t total, const char* what);
    ~SkippedElements();
    SkippedElements(const SkippedElements&) = delete;
    SkippedElements& operator=(const SkippedElements&) = delete;

    // One more element skipped for reason (a literal); id names it in the line.
    void Add(const char* reason, int64_t id);
    size_t count() const;

private:
    struct Tally {
        const char* reason;
        size_t count;
        int64_t first;
    };
    const LogType mType;
    const std::string mPrefix;
    const size_t mTotal;
    const char* const mWhat;
    std::vector<Tally> mTallies;
};

// Ids in the order given, each once.
std::vector<uint32_t> DistinctIDs(const std::vector<int32_t>& ids);

#endif
