// Path parsing and normalising over arbitrary text: building a path from
// standard and system text, reducing, normalising, the prefix and trail,
// the way to another path, confining a name, and reading a serialised path.
#include <cstddef>
#include <cstdint>

#include "adt/containers/adtsqd.h"
#include "adt/files/adtpkt.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "adt/types/adtini.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    static bool const started = kvn::initregistry();
    if (!started || size > 4096) return 0;
    using namespace kvn;
    try {
        std::size_t const half = size / 2;
        string_t const a(strhdl_t(data, 1, std::uint32_t(half)));
        string_t const b(strhdl_t(data + half, 1, std::uint32_t(size - half)));
        for (bool standard : {true, false}) {
            path_t p(a, standard);
            path_t const q(b, standard);
            (void)p.getnorm(false);
            (void)p.getnorm(true);
            (void)p.reduce(false);
            (void)p.dump(true);
            string_t trail;
            (void)p.getprefix(trail);
            (void)p.getwrt(q);
            (void)p.comparewith(q);
            path_t c(q);
            if (c.appendconfined(a) && c.getnorm(false).find(c.getcut()) != string_t::npos) __builtin_trap();
            p.normalize(false);
            p.settrail(b);
        }
        packetbuf_t pb(bo_big, true);
        pb.loadfrom(data, std::uint32_t(size));
        path_t r;
        std::uint32_t pos = 0;
        (void)r.deserialize(pb, pos);
    } catch (kvn::error_t const &) {
    }
    return 0;
}
