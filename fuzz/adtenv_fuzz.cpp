// Reading environment variables and blocks from packets: the path, the
// value, name, label, attributes and dates of a property, and a block's list
// of properties. checkreads holds every read to the form the class writes
// itself; an accepted block is then walked, searched, sorted and turned into
// a folder and back.
#include "adt/files/adtenv.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

void use(environ_t const & e) {
    environ_t copy(e);
    if (copy.getcount() != 0) {
        (void)copy.findprop(s8("PATH"), false);
        (void)copy.findprop(s8("/x/PATH"), true);
        copy.sort(0);
        copy.addprop(property_t(s8("M")), 0);
    }
    // Every property becomes a folder node of its own, all its slots read
    // back as properties.
    environ_t const back(copy.getasfolder());
    if (back.getcount() != copy.getcount() * copy.getgrade() * copy.getgrade())
        finding("a folder that loses or adds properties");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 8192) return 0;
    fuzzinput_t const in(data, size, headsize);
    if (in.choice(0) % 2 == 0) {
        checkreads(member<property_t>(tid_property), in.packet(), in.pos());
        return 0;
    }
    checkreads(member<environ_t>(tid_environ), in.packet(), in.pos());
    environ_t e;
    std::uint32_t pos = in.pos();
    try {
        if (e.deserialize(in.packet(), pos)) use(e);
    } catch (kvn::error_t const &) {}
    return 0;
}

// Properties and blocks as the library writes them, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    property_t p(s8("HOME"), path_t(s8("/etc/"), true));
    p.setdatav(rvalue_t(s8("/home/user")));
    p.setmarked(true);
    environ_t e(s8("env"), path_t(s8("/"), true), 2);
    e.addprop(p, 0);
    e.addprop(property_t(s8("TERM")), 1);
    environ_t const none;
    for (byteorder_t order : orders) {
        out.push_back(fuzzinput_t::make(order, 0, {0}, packed(order, [&](packetbuf_t & pb) {
                                            return p.serialize(pb, true) && property_t().serialize(pb, true);
                                        })));
        out.push_back(fuzzinput_t::make(order, 0, {1}, packed(order, [&](packetbuf_t & pb) {
                                            return e.serialize(pb, true) && none.serialize(pb, true);
                                        })));
    }
    return out;
}
