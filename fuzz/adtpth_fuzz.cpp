// Path parsing and normalising over arbitrary text: building a path from
// standard and system text, reducing, normalising (twice gives the same
// text), the prefix and trail, the way to another path, confining a name
// (never climbing out, never making the base absolute), and reading a
// serialised path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adt/containers/adtsqd.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    using namespace kvn;
    try {
        std::size_t const half = size / 2;
        string_t const a = kvnfuzz::textof(data, std::uint32_t(half));
        string_t const b = kvnfuzz::textof(data + half, std::uint32_t(size - half));
        for (bool standard : {true, false}) {
            path_t p(a, standard);
            path_t const q(b, standard);
            // Normalising twice changes nothing, undoubled or not.
            for (bool undouble : {false, true}) {
                path_t once(p);
                once.normalize(undouble);
                path_t twice(once);
                twice.normalize(undouble);
                if (twice.gettrack() != once.gettrack()) __builtin_trap();
            }
            (void)p.reduce(false);
            (void)p.dump(true);
            string_t trail;
            (void)p.getprefix(trail);
            (void)p.getwrt(q);
            (void)p.comparewith(q);
            // A confined name never climbs out of the base: the joined
            // path's normal form holds no more cut parts than the base's own
            // (a name may hold the cut's characters inside a longer part).
            path_t c(q);
            string_t const sep = c.getsep();
            string_t const cutpart(string_t(sep, c.getcut()), sep);
            auto const cuts = [&](string_t const & norm) {
                return string_t(string_t(sep, norm), sep).counteach(cutpart);
            };
            std::uint32_t const before = cuts(c.getnorm(false));
            bool const relative = c.isrelative();
            if (c.appendconfined(a) && (cuts(c.getnorm(false)) > before || c.isrelative() != relative))
                __builtin_trap();
            p.normalize(false);
            p.settrail(b);
        }
        packetbuf_t pb(bo_big, true);
        pb.loadfrom(data, std::uint32_t(size));
        path_t r;
        std::uint32_t pos = 0;
        (void)r.deserialize(pb, pos);
    } catch (kvn::error_t const &) {}
    return 0;
}

// Pairs of path texts of equal length (the input's halves), with dots, runs
// of separators, a trail and names that climb out; and serialised paths.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    using namespace kvn;
    std::vector<bytes_t> out;
    char const * const pairs[][2] = {
        {"/usr/local/bin", "/usr/share/doc"},
        {"a/./b/../c//d/", "a/b/c/d/e/f/gh"},
        {"../../etc/passwd", "/var/lib/data/x"},
        {"/home/user/file.txt", "/home/user/dir/a.b"},
    };
    for (auto const & pair : pairs) {
        std::string const text = std::string(pair[0]) + pair[1];
        out.emplace_back(text.begin(), text.end());
    }
    for (char const * text : {"/usr/local/../bin/tool", "rel/path/./x.y", ""}) {
        path_t const p(strhdl_t::init(text, 1, 0), true);
        out.push_back(packed(bo_big, [&p](packetbuf_t & pb) { return p.serialize(pb, true); }));
    }
    return out;
}
