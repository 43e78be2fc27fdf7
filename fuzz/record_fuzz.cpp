// Fields, records and data rows read from packets, and the extras a record
// set and a data set read from their table header. Every reader runs under
// the shared checks: a refused read leaves the target and the position
// alone, an accepted one writes back exactly the bytes it consumed, and no
// read succeeds on a packet cut short.
//
// Head: byte 0 the order, byte 1 the position, byte 2 the reader (one of
// seven: field, record and row through their descriptors and as members,
// the record set's and the data set's header extras).
#include <memory>
#include <string>

#include "adt/containers/adtvnt.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "pod/podrec.h"
#include "pod/podrow.h"
#include "pod/podrst.h"

using namespace kvn;

namespace {

constexpr std::uint32_t headsize = 3;

string_t text(char const * t) { return strhdl_t::init(t, 1, 0); }

// The header extras of a set class S: read by unpackextra, written by
// packextra, the set primed with status bits and user data.
template <class S>
class extras_t : public kvnfuzz::subject_t {
public:
    extras_t() {
        set_.setstatus(0x5, true);
        set_.setuserdata(union_t(rvalue_t(text("primed"))));
    }
    bool read(packetbuf_t const & pb, std::uint32_t & pos) override { return set_.unpackextra(pb, pos); }
    bool write(packetbuf_t & pb) const override { return set_.packextra(pb, true); }
    void take(subject_t const & other) override {
        set_.unpackextra(formof(static_cast<extras_t const &>(other).set_), zero());
    }
    bool same(subject_t const & other) const override {
        return kvnfuzz::bytesof(formof(set_)) == kvnfuzz::bytesof(formof(static_cast<extras_t const &>(other).set_));
    }
    void inspect() const override { (void)set_.getkeytid(); }
    std::string describe() const override { return std::string("the header extras of ") + kvnfuzz::nameof(S::getdt()); }

private:
    static std::uint32_t & zero() {
        static std::uint32_t z;
        z = 0;
        return z;
    }
    static packetbuf_t formof(S const & s) {
        packetbuf_t pb(bo_big, true);
        if (!s.packextra(pb, true)) kvnfuzz::finding("set extras do not write");
        return pb;
    }
    S set_;
};

field_t primedfield() {
    field_t f(text("primed"), rvalue_t(int4_t(7)));
    f.setlabel(text("label"));
    f.setstatus(9, true);
    return f;
}

record_t primedrecord() {
    record_t r(text("key:primed;a:1;b"), false);
    r.setstatus(6, true);
    return r;
}

datarow_t primedrow() { return datarow_t(1, text("x;primed;z"), false); }

// A value of class X starting primed (never the default, which would hide a
// wiped target), read through the packet buffer (its descriptor) or as a
// member.
template <class X>
class primed_t : public kvnfuzz::subject_t {
public:
    primed_t(X const & start, bool member) : value_(start), member_(member) {}
    bool read(packetbuf_t const & pb, std::uint32_t & pos) override {
        return member_ ? value_.deserialize(pb, pos) : pb.unpackinto(lvalue_t(value_), pos);
    }
    bool write(packetbuf_t & pb) const override {
        return member_ ? value_.serialize(pb, true) : pb.packfrom(rvalue_t(value_), true);
    }
    void take(subject_t const & other) override { value_ = static_cast<primed_t const &>(other).value_; }
    bool same(subject_t const & other) const override {
        return formof(value_) == formof(static_cast<primed_t const &>(other).value_);
    }
    void inspect() const override { (void)X::compare(value_, value_); }
    std::string describe() const override {
        return std::string(member_ ? "a member read of " : "a value of ") + kvnfuzz::nameof(X::getdt());
    }

private:
    static kvnfuzz::bytes_t formof(X const & x) {
        packetbuf_t pb(bo_big, true);
        if (!x.serialize(pb, true)) kvnfuzz::finding("a value does not write");
        return kvnfuzz::bytesof(pb);
    }
    X value_;
    bool member_;
};

kvnfuzz::maker_t readerof(unsigned char choice) {
    switch (choice % 7) {
        case 0:
            return [] { return std::make_unique<primed_t<field_t>>(primedfield(), false); };
        case 1:
            return [] { return std::make_unique<primed_t<record_t>>(primedrecord(), false); };
        case 2:
            return [] { return std::make_unique<primed_t<datarow_t>>(primedrow(), false); };
        case 3:
            return [] { return std::make_unique<primed_t<record_t>>(primedrecord(), true); };
        case 4:
            return [] { return std::make_unique<primed_t<datarow_t>>(primedrow(), true); };
        case 5:
            return [] { return std::make_unique<extras_t<recordset_t>>(); };
        default:
            return [] { return std::make_unique<extras_t<dataset_t>>(); };
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    kvnfuzz::fuzzinput_t const in(data, size, headsize);
    kvnfuzz::checkreads(readerof(in.choice(0)), in.packet(), in.pos());
    return 0;
}

// Real fields, records and rows, one and several in a row, and header
// extras, in each order and for each reader.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    field_t f(text("phone"), rvalue_t(int4_t(555)));
    f.setlabel(text("Telephone"));
    f.setuserdata(union_t(rvalue_t(text("note"))));
    record_t r(text("name:Smith;phone:555;days:mon:tue;fax"), false);
    r.setstatus(3, true);
    record_t nested;
    nested.addfield(field_t(text("inner"), rvalue_t(r)));
    nested.setkeyfield(field_t(text("k"), rvalue_t(int4_t(1))));
    variant_t items;
    items += rvalue_t(text("ann"));
    items += rvalue_t(int4_t(30));
    datarow_t const row(0, items);
    variant_t fields;
    fields += rvalue_t(field_t(text("name"), rvalue_t(string_t())));
    fields += rvalue_t(field_t(text("age"), rvalue_t(int4_t(0))));
    datarow_t const templ(0, fields);
    for (byteorder_t order : orders) {
        std::vector<bytes_t> const packets = {
            packed(order, [&](packetbuf_t & pb) { return f.serialize(pb, true); }),
            packed(order, [&](packetbuf_t & pb) { return field_t().serialize(pb, true); }),
            packed(order, [&](packetbuf_t & pb) { return r.serialize(pb, true) && r.serialize(pb, true); }),
            packed(order, [&](packetbuf_t & pb) { return nested.serialize(pb, true); }),
            packed(order, [&](packetbuf_t & pb) { return row.serialize(pb, true) && templ.serialize(pb, true); }),
            packed(order,
                   [&](packetbuf_t & pb) {
                       return pb.packfrom(rvalue_t(xword_t(3)), true) && pb.packfrom(rvalue_t(tid_string), true) &&
                              union_t(rvalue_t(int4_t(9))).serialize(pb, true);
                   }),
            packed(order,
                   [&](packetbuf_t & pb) {
                       return pb.packfrom(rvalue_t(xword_t(1)), true) && templ.serialize(pb, true) &&
                              union_t().serialize(pb, true);
                   }),
        };
        for (bytes_t const & p : packets)
            for (unsigned char reader = 0; reader < 7; ++reader)
                out.push_back(fuzzinput_t::make(order, 0, {reader}, p));
    }
    return out;
}
