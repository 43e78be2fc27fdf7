// Path parsing and normalising over arbitrary text: building a path from
// standard and system text, reducing, normalising, the prefix and trail,
// the way to another path, confining a name, and reading a serialised path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adt/containers/adtsqd.h"
#include "adt/files/adtpkt.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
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
            (void)p.getnorm(false);
            (void)p.getnorm(true);
            (void)p.reduce(false);
            (void)p.dump(true);
            string_t trail;
            (void)p.getprefix(trail);
            (void)p.getwrt(q);
            (void)p.comparewith(q);
            // A confined name keeps the joined path below the base: the
            // base's own form comes first, and no part after it is a cut
            // (the base may hold cuts of its own, and a name may hold the
            // cut's characters inside a longer part).
            path_t c(q);
            string_t const base = c.getnorm(false);
            if (c.appendconfined(a)) {
                string_t const joined = c.getnorm(false);
                if (joined.left(base.getlength()) != base) __builtin_trap();
                string_t const sep = c.getsep();
                string_t const added(string_t(sep, joined.mid(base.getlength())), sep);
                if (added.find(string_t(string_t(sep, c.getcut()), sep)) != string_t::npos) __builtin_trap();
            }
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
