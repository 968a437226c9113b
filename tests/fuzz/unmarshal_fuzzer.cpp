// Feeds arbitrary frame bodies to the reader, then walks, dumps and rewrites what
// it accepts.
#include <cstdint>
#include <cstdio>

#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyDumpVisitor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The log writes every refused stream to the console; keep the fuzzer's output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Buffer input(data, data + size);
    PyRep* rep = InflateUnmarshal(input);
    if (rep == nullptr)
        return 0;
    PyVisitor walk;
    rep->visit(walk);
    PyFileDumpVisitor dump(stdout, "", false, false);
    rep->visit(dump);
    Buffer out;
    Marshal(rep, out);
    rep->DecRef();
    return 0;
}
