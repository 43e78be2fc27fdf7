// Table nodes read from their packets, plain and compressed, as a table's
// node directory reads them from the file: counts, flags, links and entries
// all come from the data, under a rank, a vnode and fixed key and data
// types the input picks. See nodecheck.h for what every read must keep.
//
// Head: byte order, an unused position byte, then the choices: the node
// class (bit 0 compressed), the rank, the vnode (its own index 4, the root's
// index 0, or nil), the key type, the data type and whether the node held
// entries before the read.
#include <iterator>
#include <vector>

#include "fuzzkit.h"
#include "nodecheck.h"

using namespace kvn;
using namespace nodefuzz;

namespace {

constexpr std::uint32_t headsize = 8;

pos_t vnodeof(unsigned char c) {
    switch (c % 3) {
        case 0:
            return pos_t(3, 4);
        case 1:
            return pos_t(3, 0);
        default:
            return pos_t();
    }
}

// What a node that held entries before holds: a leaf of four keys.
void prime(tblnode_t & n) {
    n.setrootleaf(false, true);
    std::uint32_t const rank = n.getrank();
    n.setrank(7);
    for (std::uint32_t k = 0; k < 4; ++k) n.insertat(k, rvalue_t(xword_t(100 + k)), rvalue_t(xword_t(k)));
    n.setrank(rank);
    n.validate();
}

template <class N>
void run(kvnfuzz::fuzzinput_t const & in) {
    std::uint32_t const rank = ranks[in.choice(1) % std::size(ranks)];
    N node(rank, vnodeof(in.choice(2)));
    N fresh(rank, vnodeof(in.choice(2)));
    if (in.choice(5) & 1) prime(node);
    typeid_t const kt = types[in.choice(3) % std::size(types)];
    typeid_t const dt = types[in.choice(4) % std::size(types)];
    checknode(node, fresh, kt, dt, in.packet());
}

bytes_t words(std::vector<std::uint32_t> const & ws) {
    bytes_t b;
    for (std::uint32_t w : ws)
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(w >> (8 * i)));
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 16384) return 0;
    kvnfuzz::fuzzinput_t const in(data, size, headsize);
    if (in.choice(0) & 1)
        run<tblnodex_t>(in);
    else
        run<tblnode_t>(in);
    return 0;
}

// Real packets: a root leaf of fixed types, a leaf of keys and values of
// several types, an inner node, and a version 0 packet, each plain and
// compressed, in each order.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    tblnode_t fixed(7, pos_t(1, 0));
    fixed.setrootleaf(true, true);
    fixed.validate();
    fixed.insertat(0, rvalue_t(xword_t(5)), rvalue_t(xword_t(7)));
    fixed.insertat(1, rvalue_t(xword_t(9)), rvalue_t(xword_t(8)));

    tblnode_t mixed(7, pos_t(3, 4));
    mixed.setrootleaf(false, true);
    mixed.validate();
    mixed.insertat(0, rvalue_t(std::int32_t(-4)), rvalue_t(strhdl_t::init("four", 1, 0)));
    mixed.insertat(1, rvalue_t(strhdl_t::init("key", 1, 0)));
    mixed.insertat(2, rvalue_t(xword_t(8)), rvalue_t(ucard_t(1) << 40));
    mixed.insertdata(2, rvalue_t(2.5), seq_newestlast, false);
    mixed.setnextn(pos_t(3, 7));

    tblnode_t inner(7, pos_t(3, 4));
    inner.setrootleaf(false, false);
    inner.validate();
    for (std::uint32_t k = 0; k < 3; ++k) inner.insertat(k, rvalue_t(xword_t(10 * (k + 1))));
    inner.setlchild(0, pos_t(3, 5));
    for (std::uint32_t k = 0; k < 3; ++k) inner.setrchild(k, pos_t(3, 6 + k));

    struct seed_t {
        tblnode_t const * node;
        typeid_t kt, dt;
        unsigned char ktchoice, dtchoice;
    };
    seed_t const nodes[] = {
        {&fixed, tid_xword, tid_xword, 1, 1}, {&mixed, tid_none, tid_none, 0, 0}, {&inner, tid_xword, tid_none, 1, 0}};
    for (byteorder_t order : kvnfuzz::orders) {
        for (seed_t const & s : nodes) {
            for (bool compressed : {false, true}) {
                tblnodex_t x;
                static_cast<tblnode_t &>(x) = *s.node;
                tblnode_t const & n = compressed ? x : *s.node;
                bytes_t const packet = formof(n, s.kt, s.dt, order);
                unsigned char const vnode = s.node->getvnode().getoffset() == 0 ? 1 : 0;
                out.push_back(kvnfuzz::fuzzinput_t::make(
                    order, 0, {static_cast<unsigned char>(compressed), 0, vnode, s.ktchoice, s.dtchoice, 1}, packet));
            }
        }
    }
    out.push_back(kvnfuzz::fuzzinput_t::make(bo_little, 0, {0, 0, 1, 1, 1, 0},
                                             words({1, 0x00000007, 0, 0, 5, 1, 7, tid_xword, 0})));
    return out;
}
