// A depot program for the storage tests and for the round trip through two
// processes: one process writes a depot, another reads it.
//   depotprobe import <folder> <file> <tree>  makes the depot <folder>/<file>
//       (it must not exist) with the archive "docs" whose root "root" holds
//       the files of <tree> and its subfolders
//   depotprobe export <folder> <file> <tree>  writes the files of the
//       archive "docs" of that depot into <tree>
// It prints the number of files that failed and exits 0 only when none did
// and the depot opened and closed. It links the shared library, whose load
// starts the registry.
#include <cstdio>
#include <cstring>
#include <string>

#include "adt/text/adtpth.h"
#include "adt/time/adtclk.h"
#include "pod/podarc.h"

namespace {

using namespace kvn;

string_t u8(char const * t) { return sysenv_t::fromutf8(t); }

int run(char const * mode, char const * folder, char const * file, char const * tree) {
    path_t const where(u8(folder), true);
    path_t const disk(u8(tree), true);
    string_t const key = u8("quibdot");
    depot_t d;
    std::uint32_t id = 0;
    std::uint32_t failed = 0;
    if (std::strcmp(mode, "import") == 0) {
        bool fresh = false;
        if (!d.createopen(true, 0, where, u8(file), key, fresh) || !fresh) return 2;
        wattlecinfo_t ci{};
        ci.rank = 64;
        if (!d.createarch(u8("docs"), ci, id)) return 3;
        pospos_t const root = d.makeroot(id, u8("root"));
        failed = d.importpath(archnodesl_t(id, root, 0), disk, 16384, depot_t::nolimit);
    } else if (std::strcmp(mode, "export") == 0) {
        if (!d.open(false, 0, where, u8(file), key)) return 2;
        wattleoinfo_t oi{};
        oi.bufct = 10;
        oi.sharemode = 3;
        if (!d.openarch(u8("docs"), oi, id)) return 3;
        failed = d.exportpath(archnodesl_t(id, d.getroot(id), 0), disk, false);
    } else {
        return 64;
    }
    std::printf("%u\n", failed);
    if (!d.close()) return 4;
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char ** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: depotprobe import|export <folder> <file> <tree>\n");
        return 64;
    }
    try {
        return run(argv[1], argv[2], argv[3], argv[4]);
    } catch (...) {
        std::fprintf(stderr, "depotprobe: the library raised\n");
        return 5;
    }
}
