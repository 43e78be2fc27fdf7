// Deserialising date_t and dateline_t: a day number, a flags word, and a
// bias when the flags say one follows. A read is refused for a short packet,
// a day number outside the years a date holds (or not finite) and a bias no
// zone has. A date writes back its own form (the day number of its fields,
// bit 2 set, a bias always), which may differ from the bytes it was read
// from; that form must be stable: it reads back into the same date, which
// writes the same bytes again. A double's steps grow past a quarter of a
// millisecond beyond about year 41,000, so there the date read back may lie
// a step or so away and its bytes may differ.
//
// Input: the head of fuzzkit.h with one choosing byte (bit 0: a date line
// instead of a date), then the packet.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "adt/time/adtdtl.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

date_t primeddate() {
    date_t d(2007, 3, 15, 14, 5, 9, 123);
    d.setbias(-5.0 / 24);
    d.setflags(2);
    return d;
}

// The milliseconds one step of a double holds at the date's day number.
// Below a quarter of a millisecond the rounding of the serialised day number
// cannot move a date's millisecond; further out (past about year 41,000 and
// before about -50,000) a date may come back a step or so away.
double stepms(date_t const & d) {
    double const jd = std::fabs(d.getjdno());
    return (std::nextafter(jd, INFINITY) - jd) * 86400000.0;
}

bool exactform(date_t const & d) { return stepms(d) < 0.25; }

bool samedate(date_t const & a, date_t const & b) {
    if (a.getflags() != b.getflags() || a.getbias() != b.getbias()) return false;
    if (!exactform(a) || !exactform(b)) {
        double const apart = std::fabs(a.getjdno() - b.getjdno()) * 86400000.0;
        return apart <= 4 * std::max(stepms(a), stepms(b)) + 1.0;
    }
    return a.getyear() == b.getyear() && a.getmonth() == b.getmonth() && a.getdom() == b.getdom() &&
           a.gethour() == b.gethour() && a.getminute() == b.getminute() && a.getsecond() == b.getsecond() &&
           a.getmisec() == b.getmisec();
}

// Uses every field a read left: a date outside its ranges shows up here.
void inspectdate(date_t const & d) {
    require(d.getmonth() >= 1 && d.getmonth() <= 12, "a month outside 1 to 12");
    require(d.getdom() >= 1 && d.getdom() <= d.getdaysinmonth(), "a day outside its month");
    require(d.gethour() < 24 && d.getminute() < 60 && d.getsecond() < 60 && d.getmisec() < 1000,
            "a time outside the day");
    require((d.getflags() & date_t::formflags) == 0, "a date holds a bit of the serialised form");
    require(std::isfinite(d.getbias()) && std::fabs(d.getbias()) <= date_t::maxbias, "a bias no zone has");
    require(std::isfinite(d.getjdno()), "a day number that is not finite");
    require(d.getdow() <= dow_sat, "a weekday past Saturday");
    // Near the ends of the years the UTC form may lie outside them.
    bool const inner = d.getyear() > -2147483000 && d.getyear() < 2147483000;
    require(!inner || d == d.asutc(), "a date and its UTC form name other instants");
}

template <class X>
class subjectof_t : public subject_t {
public:
    explicit subjectof_t(X const & v) : v_(v) {}
    bool read(packetbuf_t const & pb, std::uint32_t & pos) override { return v_.deserialize(pb, pos); }
    bool write(packetbuf_t & pb) const override { return v_.serialize(pb, true); }
    void take(subject_t const & other) override { v_ = static_cast<subjectof_t const &>(other).v_; }
    bool same(subject_t const & other) const override { return sameas(v_, static_cast<subjectof_t const &>(other).v_); }
    void inspect() const override { inspectof(v_); }
    std::string describe() const override { return nameof(X::getdt()); }
    // The form written is the date's own, not the bytes read.
    bool writesback() const override { return false; }
    X const & get() const { return v_; }
    // Whether the written day numbers keep every millisecond, so that the
    // value read back writes the same bytes.
    bool exact() const { return exactof(v_); }

private:
    static bool sameas(date_t const & a, date_t const & b) { return samedate(a, b); }
    static bool sameas(dateline_t const & a, dateline_t const & b) {
        return samedate(a.getcdate(), b.getcdate()) && samedate(a.getadate(), b.getadate()) &&
               samedate(a.getmdate(), b.getmdate());
    }
    static bool exactof(date_t const & d) { return exactform(d); }
    static bool exactof(dateline_t const & l) {
        return exactform(l.getcdate()) && exactform(l.getadate()) && exactform(l.getmdate());
    }
    static void inspectof(date_t const & d) { inspectdate(d); }
    static void inspectof(dateline_t const & l) {
        inspectdate(l.getcdate());
        inspectdate(l.getadate());
        inspectdate(l.getmdate());
    }

    X v_;
};

template <class X>
maker_t makerof(X const & primed) {
    return [primed] { return std::make_unique<subjectof_t<X>>(primed); };
}

// One read; when it is accepted, the form the value writes reads back into
// the same value, which writes the same bytes again (for far dates: a value
// within the steps of the day number).
template <class X>
void checkstable(maker_t const & make, packetbuf_t const & pb, std::uint32_t pos) {
    auto target = make();
    std::uint32_t at = pos;
    bool ok = false;
    try {
        ok = target->read(pb, at);
    } catch (kvn::error_t const &) {
        finding("a read raised instead of refusing");
    }
    if (!ok) return;
    target->inspect();
    packetbuf_t out(pb.getorder(), true);
    require(target->write(out), "an accepted value cannot be written");
    auto back = make();
    std::uint32_t q = 0;
    require(back->read(out, q), "the form written back is refused");
    require(q == out.getsize(), "the form written back does not read back whole");
    require(back->same(*target), "the value read back differs");
    packetbuf_t again(pb.getorder(), true);
    require(back->write(again), "the value read back cannot be written");
    if (static_cast<subjectof_t<X> const &>(*target).exact())
        require(bytesof(again) == bytesof(out), "the value read back writes other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 3);
    date_t const d = primeddate();
    if ((in.choice(0) & 1) != 0) {
        maker_t const make = makerof(dateline_t(d, d, d));
        checkreads(make, in.packet(), in.pos());
        checkstable<dateline_t>(make, in.packet(), in.pos());
    } else {
        maker_t const make = makerof(d);
        checkreads(make, in.packet(), in.pos());
        checkstable<date_t>(make, in.packet(), in.pos());
    }
    return 0;
}

// Dates of the far past and future, of every zone sign, with and without
// the bias, and date lines, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const dates = packed(order, [](packetbuf_t & pb) {
            date_t a(2007, 3, 15, 14, 5, 9, 123);
            a.setbias(-5.0 / 24);
            date_t b(-4713, 11, 24, 12, 0, 0, 0);
            b.setutcbias();
            date_t c = date_t::geteot();
            c.setbias(5.5 / 24);
            date_t e = date_t::getbot();
            e.setflags(0xFFFFFFFFu);
            return a.serialize(pb, true) && b.serialize(pb, true) && c.serialize(pb, true) && e.serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {0}, dates));
        bytes_t const line = packed(order, [](packetbuf_t & pb) {
            date_t const d(2026, 12, 27, 1, 2, 3, 4);
            return dateline_t(d, date_t::getbot(), date_t::geteot()).serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {1}, line));
        // The short forms: flags 1 (the system zone) and 0 (UTC), no bias.
        bytes_t const shortforms = packed(order, [](packetbuf_t & pb) {
            double jd = 2451544.5;
            xword_t one = 1, none = 0;
            return pb.packfrom(rvalue_t(jd), true) && pb.packfrom(rvalue_t(one), true) &&
                   pb.packfrom(rvalue_t(jd), true) && pb.packfrom(rvalue_t(none), true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {0}, shortforms));
    }
    return out;
}
