// Writes the hostile frames (tests/support/HostileFrames.h) into the folder given as
// the only argument, one file each: how tests/fuzz/corpus was made.
#include <cstdio>
#include <string>

#include "support/HostileFrames.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    bool ok = true;
    for (const HostileFrames::Frame& f : HostileFrames::All()) {
        const std::string path = std::string(argv[1]) + "/hostile-" + f.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        ok = out != nullptr && std::fwrite(f.body.data(), 1, f.body.size(), out) == f.body.size() && ok;
        if (out != nullptr)
            ok = std::fclose(out) == 0 && ok;
        std::printf("%-32s %8u bytes  %s\n", f.name.c_str(), f.body.size(), f.what.c_str());
    }
    return ok ? 0 : 1;
}
