// Reading profiles from packets: a tree whose nodes must hold environment
// blocks. checkreads holds the read to the form the tree writes; an accepted
// profile is counted, searched, walked by name paths and turned into a tree
// of folders and back.
#include "adt/files/adtprf.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 2;

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

void use(profile_t const & p) {
    if (p.isempty()) return;
    std::uint32_t const nodes = p.count(profile_t::cnt_nodes, tree_t::nolimit);
    if (nodes != p.countnodes()) finding("a count that misses nodes");
    (void)p.count(profile_t::cnt_props | profile_t::cnt_slots, tree_t::nolimit);
    poslot_t where;
    (void)p.findenv(p.getroot(), s8("a"), where);
    if (p.getgrade() == 0) return;
    pos_t const last = p.getnodeat(nodes - 1);
    path_t const way = p.getnpath(p.getroot(), last, 0);
    (void)p.getpnode(p.getroot(), way, 0);
    (void)p.countances(last, profile_t::cnt_nodes, tree_t::nolimit);
    dir_t const d = p.getasdir();
    if (d.countnodes() != nodes) finding("a tree of folders of another size");
    profile_t const back(d);
    if (back.countnodes() != nodes) finding("a profile from folders of another size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 8192) return 0;
    fuzzinput_t const in(data, size, headsize);
    checkreads(member<profile_t>(tid_profile), in.packet(), in.pos());
    profile_t p;
    std::uint32_t pos = in.pos();
    try {
        if (p.deserialize(in.packet(), pos)) use(p);
    } catch (kvn::error_t const &) {}
    return 0;
}

// Profiles as the library writes them: empty, one node of grade 2, and a
// small tree.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    environ_t a(s8("a"), path_t(), 1);
    a.addprop(property_t(s8("x")), 0);
    profile_t two(2, 4);
    pos_t const r2 = two.newroot(a, 0);
    two.setenv(r2, environ_t(s8("b"), path_t(), 1), 1);
    profile_t tree(1, 4);
    pos_t const r = tree.newroot(environ_t(s8("r"), path_t(), 1), 0);
    pos_t const c = tree.putedown(a, r, 0);
    tree.putenext(environ_t(s8("c"), path_t(), 1), c, 0);
    for (byteorder_t order : orders)
        for (profile_t const * p : {&two, &tree})
            out.push_back(fuzzinput_t::make(order, 0, {}, packed(order, [&](packetbuf_t & pb) {
                                                return p->serialize(pb, true) && profile_t().serialize(pb, true);
                                            })));
    return out;
}
