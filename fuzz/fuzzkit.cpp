// The shared part of the fuzz harnesses: inputs, the subjects of the readers
// and the checks run on every read.
#include "fuzzkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "adt/containers/adtbit.h"
#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtset.h"
#include "adt/containers/adtuni.h"
#include "adt/handles/adtcbk.h"
#include "adt/handles/adtref.h"
#include "adt/handles/adttpl.h"
#include "adt/system/adtcnt.h"
#include "adt/time/adtdtl.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbia.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtstr.h"
#include "registry/adtgen.h"
#include "registry/adtini.h"

namespace kvnfuzz {

using namespace kvn;

namespace {

constexpr std::align_val_t eltalign{alignof(std::max_align_t)};

// The byte a written-back form is put behind, so that a form of no bytes
// still lies in a packet that holds a block (an empty packet has nothing to
// read from at all).
constexpr unsigned char leadbyte = 0x5A;

// Series of any number, as the array presents its storage.
struct anylseries_t : lseries_t {
    anylseries_t(typeid_t t, void * data, std::uint32_t n) : lseries_t(t, data, n) {}
};
struct anyrseries_t : rseries_t {
    anyrseries_t(typeid_t t, void const * data, std::uint32_t n) : rseries_t(t, data, n) {}
};

// A run of n live values of type t in storage of its own, built and
// destroyed through the descriptor; each is primed.
class run_t {
public:
    run_t(typeid_t t, std::uint32_t n) : t_(t), c_(curator_t::lookup(t)), w_(c_.geteltsz()) {
        std::size_t const bytes = std::max<std::size_t>(1, std::size_t(n) * w_);
        data_ = static_cast<unsigned char *>(::operator new(bytes, eltalign));
        try {
            while (built_ < n) {
                c_.ctorelt(at(built_));
                ++built_;
                prime(t_, at(built_ - 1));
            }
        } catch (...) {
            release();
            throw;
        }
    }
    run_t(run_t const &) = delete;
    run_t & operator=(run_t const &) = delete;
    ~run_t() { release(); }

    typeid_t type() const noexcept { return t_; }
    std::uint32_t size() const noexcept { return built_; }
    void * at(std::uint32_t i) const noexcept { return data_ + std::size_t(i) * w_; }
    void take(run_t const & other) {
        for (std::uint32_t i = 0; i < built_; ++i) c_.asgnelt(at(i), other.at(i));
    }

private:
    void release() noexcept {
        if (data_ == nullptr) return;
        for (std::uint32_t i = 0; i < built_; ++i) c_.dtorelt(at(i));
        ::operator delete(data_, eltalign);
        data_ = nullptr;
    }

    typeid_t t_;
    curator_t & c_;
    std::uint32_t w_;
    unsigned char * data_ = nullptr;
    std::uint32_t built_ = 0;
};

// ---- what a value is ----------------------------------------------------------

// The serialised form of one value through its descriptor: whether it could
// be written, and the bytes.
struct form_t {
    bool ok = false;
    bytes_t bytes;
    bool operator==(form_t const &) const = default;
};

form_t formof(typeid_t t, void const * p) {
    packetbuf_t pb(bo_big, true);
    bool const ok = curator_t::lookup(t).serialize(pb, rvalue_t(p, t), true);
    return {ok, bytesof(pb)};
}

form_t formof(subject_t const & s, byteorder_t order) {
    packetbuf_t pb(order, true);
    bool const ok = s.write(pb);
    return {ok, bytesof(pb)};
}

bool samehandlers(stdcbk_t const & a, stdcbk_t const & b) {
    for (auto e : {stdcbk_t::PERFCB, stdcbk_t::EXECCB, stdcbk_t::QUERYCB, stdcbk_t::NOTIFYCB}) {
        if (a.hashandler(e) != b.hashandler(e)) return false;
        if (!(formof(tid_union, &a.getcookie(e)) == formof(tid_union, &b.getcookie(e)))) return false;
    }
    return true;
}

// Two live values of type t in the same state. Plain values by their bytes;
// class values by their serialised form, then by their comparison where the
// type compares and the value is equal to itself (a NaN inside is not), and
// callbacks by their handlers and cookies too.
bool samevalue(typeid_t t, void const * a, void const * b) {
    curator_t const & c = curator_t::lookup(t);
    if (curator_t::isplain(t)) return std::memcmp(a, b, c.geteltsz()) == 0;
    if (!(formof(t, a) == formof(t, b))) return false;
    if (c.comparable() && !c.testelts(sod_increasing, a, b).eq() && c.testelts(sod_increasing, a, a).eq()) return false;
    if (t == tid_stdcbk) return samehandlers(*static_cast<stdcbk_t const *>(a), *static_cast<stdcbk_t const *>(b));
    return true;
}

// Loads land here, so the compiler keeps them.
volatile unsigned sink = 0;

void inspectvalue(typeid_t t, void const * p);

// What a handle holds, for the types whose values can be wrong: the handle
// is asked for the object as each of them in turn.
void inspectref(ref_t const & r) {
    if (r.isnil()) return;
    if (bool1_p const h = bool1_p::downcast(r, true); !h.isnil()) {
        inspectvalue(tid_bool1, h.getobjhdl());
    } else if (union_p const u = union_p::downcast(r, true); !u.isnil()) {
        inspectvalue(tid_union, u.getobjhdl());
    } else if (period_p const d = period_p::downcast(r, true); !d.isnil()) {
        inspectvalue(tid_period, d.getobjhdl());
    } else if (ref_p const inner = ref_p::downcast(r, true); !inner.isnil()) {
        inspectref(*inner.getobjhdl());
    }
}

void inspectvalue(typeid_t t, void const * p) {
    switch (t) {
        case tid_bool1:
            // A load of the byte as a bool: the undefined-behaviour checks
            // report a byte other than 0 or 1 here.
            sink = sink + unsigned(*static_cast<bool const *>(p));
            return;
        case tid_period:
            sink = sink + unsigned(static_cast<period_t const *>(p)->getmillisec() & 1);
            return;
        case tid_bias:
            require(system_t::iscmp(static_cast<bias_t const *>(p)->getcmp()), "a bias holds no comparison result");
            return;
        case tid_string:
            require(static_cast<string_t const *>(p)->getwidth() <= 4, "a string has a width above 4");
            return;
        case tid_bitset: {
            bitset_t const & b = *static_cast<bitset_t const *>(p);
            require(b.getminval() <= b.getmaxval() && b.bitstr_t::getsize() == b.getcapacity(),
                    "a bit set's universe does not span its bits");
            sink = sink + unsigned(b.hasmember(b.getmaxval()));
            return;
        }
        case tid_packetbuf:
            require(system_t::isbyteo(static_cast<packetbuf_t const *>(p)->getorder()), "a packet has no byte order");
            return;
        case tid_union: {
            union_t const & u = *static_cast<union_t const *>(p);
            if (u.hasdata()) inspectvalue(u.gettypeid(), u.getvalue().getdata());
            return;
        }
        default:
            break;
    }
    if (t == tid_ref || (t > tid_reserved_sys && t < tid_reserved_mid)) inspectref(*static_cast<ref_t const *>(p));
}

// ---- the subjects ---------------------------------------------------------------

// The elements of two runs of one type and length, pairwise the same.
bool sameruns(run_t const & a, run_t const & b) {
    for (std::uint32_t i = 0; i < a.size(); ++i)
        if (!samevalue(a.type(), a.at(i), b.at(i))) return false;
    return true;
}

// Every callback a subject holds is primed with handlers, which no read can
// take: they are not in the serial form, and a callback that is read keeps
// them. (A union's own read makes a new value, so this holds only where the
// callback itself is the target.)
void inspectcallback(typeid_t t, void const * p) {
    if (t != tid_stdcbk) return;
    require(static_cast<stdcbk_t const *>(p)->hashandler(stdcbk_t::PERFCB), "a callback lost its handlers in a read");
}

void inspectrun(run_t const & r) {
    for (std::uint32_t i = 0; i < r.size(); ++i) {
        inspectvalue(r.type(), r.at(i));
        inspectcallback(r.type(), r.at(i));
    }
}

// How a value subject reads and writes, shared by every subject one maker
// makes.
struct valuefns_t {
    readfn_t read;
    writefn_t write;
};

class valuesubject_t : public subject_t {
public:
    valuesubject_t(typeid_t t, std::shared_ptr<valuefns_t const> fns) : run_(t, 1), fns_(std::move(fns)) {}

    bool read(packetbuf_t const & pb, std::uint32_t & pos) override {
        lvalue_t const v(run_.at(0), run_.type());
        if (fns_->read) return fns_->read(pb, v, pos);
        return curator_t::lookup(run_.type()).deserialize(pb, v, pos);
    }
    bool write(packetbuf_t & pb) const override {
        rvalue_t const v(run_.at(0), run_.type());
        if (fns_->write) return fns_->write(pb, v);
        return curator_t::lookup(run_.type()).serialize(pb, v, true);
    }
    void take(subject_t const & other) override { run_.take(static_cast<valuesubject_t const &>(other).run_); }
    bool same(subject_t const & other) const override {
        return samevalue(run_.type(), run_.at(0), static_cast<valuesubject_t const &>(other).run_.at(0));
    }
    void inspect() const override { inspectrun(run_); }
    std::string describe() const override { return "a value of type " + nameof(run_.type()); }

private:
    run_t run_;
    std::shared_ptr<valuefns_t const> fns_;
};

class seriessubject_t : public subject_t {
public:
    seriessubject_t(typeid_t t, std::uint32_t n, std::uint32_t room) : run_(t, std::min(n, room)), n_(n) {}

    bool read(packetbuf_t const & pb, std::uint32_t & pos) override {
        return pb.unpackinto(anylseries_t(run_.type(), run_.at(0), n_), pos);
    }
    // What the storage holds: a series with less room than its extent is
    // never read (any read of it writes past the room). The form of an empty
    // series is no bytes, although the packet buffer refuses to pack an
    // empty series of one-byte values.
    bool write(packetbuf_t & pb) const override {
        if (run_.size() == 0) return true;
        return pb.packfrom(anyrseries_t(run_.type(), run_.at(0), run_.size()), true);
    }
    void take(subject_t const & other) override { run_.take(static_cast<seriessubject_t const &>(other).run_); }
    bool same(subject_t const & other) const override {
        return sameruns(run_, static_cast<seriessubject_t const &>(other).run_);
    }
    void inspect() const override { inspectrun(run_); }
    std::string describe() const override {
        return "a series of " + std::to_string(n_) + " of type " + nameof(run_.type()) +
               (run_.size() < n_ ? " in room for " + std::to_string(run_.size()) : "");
    }

private:
    run_t run_;
    std::uint32_t n_;
};

class arraysubject_t : public subject_t {
public:
    explicit arraysubject_t(arrayshape_t const & shape) : shape_(shape) {
        std::size_t const n = shape.types.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t const a = i < shape.alias.size() ? shape.alias[i] : std::uint32_t(i);
            if (a < i) {
                entries_.push_back(entries_[a]);
                aliased_ = true;
                continue;
            }
            std::uint32_t const extent = shape.asseries && i < shape.extents.size() ? shape.extents[i] : 1;
            entries_.push_back(std::uint32_t(runs_.size()));
            runs_.push_back(std::make_unique<run_t>(shape.types[i], extent));
        }
    }

    bool read(packetbuf_t const & pb, std::uint32_t & pos) override {
        std::uint32_t const n = std::uint32_t(entries_.size());
        if (shape_.asseries) {
            std::vector<lseries_t> targets;
            for (std::uint32_t e : entries_)
                targets.push_back(anylseries_t(runs_[e]->type(), runs_[e]->at(0), runs_[e]->size()));
            return pb.unpackinto(targets.data(), n, pos, shape_.rewind);
        }
        std::vector<lvalue_t> targets;
        for (std::uint32_t e : entries_) targets.push_back(lvalue_t(runs_[e]->at(0), runs_[e]->type()));
        return pb.unpackinto(targets.data(), n, pos, shape_.rewind);
    }
    bool write(packetbuf_t & pb) const override {
        std::uint32_t const n = std::uint32_t(entries_.size());
        if (shape_.asseries) {
            std::vector<rseries_t> sources;
            for (std::uint32_t e : entries_)
                sources.push_back(anyrseries_t(runs_[e]->type(), runs_[e]->at(0), runs_[e]->size()));
            return pb.packfrom(sources.data(), n, true);
        }
        std::vector<rvalue_t> sources;
        for (std::uint32_t e : entries_) sources.push_back(rvalue_t(runs_[e]->at(0), runs_[e]->type()));
        return pb.packfrom(sources.data(), n, true);
    }
    void take(subject_t const & other) override {
        auto const & o = static_cast<arraysubject_t const &>(other);
        for (std::size_t i = 0; i < runs_.size(); ++i) runs_[i]->take(*o.runs_[i]);
    }
    bool same(subject_t const & other) const override {
        auto const & o = static_cast<arraysubject_t const &>(other);
        for (std::size_t i = 0; i < runs_.size(); ++i)
            if (!sameruns(*runs_[i], *o.runs_[i])) return false;
        return true;
    }
    void inspect() const override {
        for (auto const & r : runs_) inspectrun(*r);
    }
    std::string describe() const override {
        std::string d = std::string(shape_.rewind ? "a rewinding " : "an ") + "array of " +
                        (shape_.asseries ? "series" : "values") + " (";
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            run_t const & r = *runs_[entries_[i]];
            d += (i == 0 ? "" : ", ") + nameof(r.type());
            if (shape_.asseries) d += " x" + std::to_string(r.size());
            if (i > 0 && std::find(entries_.begin(), entries_.begin() + i, entries_[i]) != entries_.begin() + i)
                d += " again";
        }
        return d + ")";
    }
    bool rewinds() const override { return shape_.rewind; }
    bool writesback() const override { return !aliased_; }

private:
    arrayshape_t shape_;
    std::vector<std::unique_ptr<run_t>> runs_;
    std::vector<std::uint32_t> entries_;
    bool aliased_ = false;
};

class unionseriessubject_t : public subject_t {
public:
    explicit unionseriessubject_t(std::vector<typeid_t> const & types) : run_(tid_union, std::uint32_t(types.size())) {
        for (std::uint32_t i = 0; i < run_.size(); ++i) {
            union_t & u = item(i);
            if (types[i] == tid_none) {
                u.destroy();
                continue;
            }
            u.create(types[i]);
            prime(types[i], u.grabvalue().getdata());
        }
    }

    bool read(packetbuf_t const & pb, std::uint32_t & pos) override {
        return pb.unpackunion(lseries_t(&item(0), run_.size()), pos);
    }
    bool write(packetbuf_t & pb) const override { return pb.packunion(rseries_t(&item(0), run_.size()), true); }
    void take(subject_t const & other) override { run_.take(static_cast<unionseriessubject_t const &>(other).run_); }
    bool same(subject_t const & other) const override {
        return sameruns(run_, static_cast<unionseriessubject_t const &>(other).run_);
    }
    void inspect() const override {
        inspectrun(run_);
        // The union form reads each value in place, by the type it holds.
        for (std::uint32_t i = 0; i < run_.size(); ++i)
            if (item(i).hasdata()) inspectcallback(item(i).gettypeid(), item(i).getvalue().getdata());
    }
    std::string describe() const override {
        std::string d = "the union form of (";
        for (std::uint32_t i = 0; i < run_.size(); ++i)
            d += (i == 0 ? "" : ", ") + (item(i).hasdata() ? nameof(item(i).gettypeid()) : std::string("empty"));
        return d + ")";
    }

private:
    union_t & item(std::uint32_t i) const { return *static_cast<union_t *>(run_.at(i)); }
    run_t run_;
};

// ---- the checks ------------------------------------------------------------------

// A read by the reader under test; a library error is its refusal.
bool attempt(subject_t & s, packetbuf_t const & pb, std::uint32_t & pos) {
    try {
        return s.read(pb, pos);
    } catch (kvn::error_t const &) {
        return false;
    }
}

bytes_t slice(packetbuf_t const & pb, std::uint32_t pos, std::uint32_t n) {
    if (n == 0) return {};
    bytes_t const all = bytesof(pb);
    return bytes_t(all.begin() + pos, all.begin() + pos + n);
}

// The lengths at which a read of n bytes is cut: all of them for a short
// read, else the first and last sixteen and a spread between.
std::vector<std::uint32_t> cutsof(std::uint32_t n) {
    std::vector<std::uint32_t> cuts;
    if (n <= 40) {
        for (std::uint32_t i = 0; i < n; ++i) cuts.push_back(i);
        return cuts;
    }
    for (std::uint32_t i = 0; i < 16; ++i) cuts.push_back(i);
    for (std::uint32_t i = 1; i <= 8; ++i) cuts.push_back(16 + (n - 32) * i / 9);
    for (std::uint32_t i = n - 16; i < n; ++i) cuts.push_back(i);
    return cuts;
}

// A broken check on target, reported with what the target is.
void expect(subject_t const & target, bool ok, char const * what) {
    if (!ok) finding(target.describe() + ": " + what);
}

// A written-back form: behind the lead byte, in a packet of the order.
// Dates read several forms of one value (a day number that rounds to the
// same millisecond, a bias given, implied as the system zone's or as 0) and
// write one of them, their own. Their descriptors are wrapped so that a
// check can tell a read that went through one, at any depth of nesting.
thread_local std::uint32_t rewriterreads = 0;

template <class X>
class rewriterdesc_t : public valuedesc_t<X> {
public:
    bool deserialize(packetbuf_t const & pb, lvalue_t const & target, std::uint32_t & pos) const override {
        ++rewriterreads;
        return valuedesc_t<X>::deserialize(pb, target, pos);
    }
    // The start's own descriptor of X leaves the registry for the wrapper;
    // the start still owns it and ends it at exit.
    static void install() {
        curator_t::revoke(X::getdt());
        static rewriterdesc_t const wrapper;
    }
};

void watchrewriters() {
    static bool const installed = [] {
        rewriterdesc_t<date_t>::install();
        rewriterdesc_t<dateline_t>::install();
        return true;
    }();
    (void)installed;
}

// Whether reading at pos into a fresh target reads a date on the way.
bool readsrewriter(maker_t const & make, packetbuf_t const & pb, std::uint32_t pos) {
    auto t = make();
    std::uint32_t const was = rewriterreads;
    try {
        t->read(pb, pos);
    } catch (kvn::error_t const &) {}
    return rewriterreads != was;
}

packetbuf_t writeback(subject_t const & s, byteorder_t order) {
    packetbuf_t out(order, true);
    out.injectbuf(buffer_t(&leadbyte, 1), true);
    expect(s, s.write(out), "an accepted value cannot be written");
    return out;
}

// One accepted read of the bytes [pos, at) into target, checked.
void checkaccepted(maker_t const & make, packetbuf_t const & pb, std::uint32_t pos, std::uint32_t at,
                   subject_t const & target, subject_t const & before, form_t const & was) {
    byteorder_t const order = pb.getorder();
    // A read of nothing succeeds at any position, past the end too.
    expect(target, at == pos || (at > pos && at <= pb.getsize()), "an accepted read ended outside the packet");
    std::uint32_t const n = at - pos;
    if (target.writesback()) {
        packetbuf_t const out = writeback(target, order);
        bytes_t written = bytesof(out);
        written.erase(written.begin());
        // A few forms have a longer spelling that reads as the short one (a
        // matrix with a type and no rows reads as the empty matrix, which
        // writes only type 0): a value may write a shorter form than it was
        // read from, and that form must then be stable, as checked below.
        // A value holding a date writes the date's own form, which must
        // then be stable as well.
        expect(target, written == slice(pb, pos, n) || written.size() < n || readsrewriter(make, pb, pos),
               "an accepted value writes other bytes than it was read from");
        auto back = make();
        std::uint32_t q = 1;
        expect(target, attempt(*back, out, q), "the bytes written back are refused");
        expect(target, q == out.getsize(), "the bytes written back do not read back whole");
        back->inspect();
        expect(target, back->same(target), "the value read back differs");
        expect(target, bytesof(writeback(*back, order)) == bytesof(out), "the value read back writes other bytes");
    }
    for (std::uint32_t cut : cutsof(n)) {
        packetbuf_t shortened(pb, 0, pos + cut);
        shortened.setorder(order);
        auto t = make();
        t->take(before);
        std::uint32_t q = pos;
        expect(target, !attempt(*t, shortened, q), "a read succeeded on truncated input");
        expect(target, q == pos, "a refused read of truncated input moved the position");
        expect(target, t->same(before) && formof(*t, order) == was,
               "a refused read of truncated input changed its target");
    }
}

// The reads of checkreads, one after another into target.
void checkeach(maker_t const & make, packetbuf_t const & pb, std::uint32_t pos, std::uint32_t reads,
               subject_t & target) {
    byteorder_t const order = pb.getorder();
    for (std::uint32_t r = 0; r < reads; ++r) {
        auto before = make();
        before->take(target);
        form_t const was = formof(*before, order);
        std::uint32_t at = pos;
        if (!attempt(target, pb, at)) {
            expect(target, at == pos, "a refused read moved the position");
            expect(target, target.same(*before) && formof(target, order) == was, "a refused read changed its target");
            return;
        }
        target.inspect();
        if (target.rewinds()) {
            expect(target, at == 0, "a rewinding read did not end at position 0");
            return;
        }
        checkaccepted(make, pb, pos, at, target, *before, was);
        if (at == pos) return;
        pos = at;
    }
}

}  // namespace

// ---- inputs -----------------------------------------------------------------------

fuzzinput_t::fuzzinput_t(std::uint8_t const * data, std::size_t size, std::uint32_t headsize)
    : order_(bo_native), pos_(0), choices_(headsize > 2 ? headsize - 2 : 0, 0) {
    auto const byte = [&](std::size_t i) -> unsigned char { return i < size ? data[i] : 0; };
    order_ = byteorder_t(byte(0) % 3);
    for (std::size_t i = 0; i < choices_.size(); ++i) choices_[i] = byte(2 + i);
    if (size > headsize) packet_ = packetbuf_t(data + headsize, std::uint32_t(size - headsize));
    packet_.setorder(order_);
    pos_ = byte(1) % (packet_.getsize() + 2);
}

bytes_t fuzzinput_t::make(byteorder_t order, unsigned char pos, bytes_t const & choices, bytes_t const & packet) {
    bytes_t input = {static_cast<unsigned char>(order), pos};
    input.insert(input.end(), choices.begin(), choices.end());
    input.insert(input.end(), packet.begin(), packet.end());
    return input;
}

bytes_t bytesof(buffer_t const & b) {
    if (!b.hasdata()) return {};
    auto const * p = static_cast<unsigned char const *>(b.gethdl());
    return bytes_t(p, p + b.getsize());
}

std::vector<bytes_t> plaintexts() {
    std::vector<bytes_t> out;
    std::string const text = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.\n";
    out.emplace_back(text.begin(), text.end());
    out.emplace_back(300, 'a');
    bytes_t pattern;
    for (int i = 0; i < 200; ++i) pattern.push_back(static_cast<unsigned char>("abcab"[i % 5]));
    out.push_back(pattern);
    bytes_t all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
    out.push_back(all);
    out.push_back({0x42});
    return out;
}

bytes_t packed(byteorder_t order, std::function<bool(packetbuf_t &)> const & fill) {
    packetbuf_t pb(order, true);
    require(fill(pb), "a seed value cannot be written");
    return bytesof(pb);
}

bytes_t serialised(typeid_t t, byteorder_t order, bool primed, std::uint32_t times) {
    try {
        curator_t & c = curator_t::lookup(t);
        run_t one(t, 1);
        if (!primed) c.zeroelt(one.at(0));
        packetbuf_t pb(order, true);
        for (std::uint32_t i = 0; i < times; ++i)
            if (!c.serialize(pb, rvalue_t(one.at(0), t), true)) return {};
        return bytesof(pb);
    } catch (kvn::error_t const &) {
        return {};
    }
}

// ---- values under test ----------------------------------------------------------------

maker_t value(typeid_t t, readfn_t read, writefn_t write) {
    auto const fns = std::make_shared<valuefns_t const>(valuefns_t{std::move(read), std::move(write)});
    return [t, fns]() -> std::unique_ptr<subject_t> { return std::make_unique<valuesubject_t>(t, fns); };
}

maker_t series(typeid_t t, std::uint32_t n, std::uint32_t room) {
    return [t, n, room]() -> std::unique_ptr<subject_t> { return std::make_unique<seriessubject_t>(t, n, room); };
}

maker_t array(arrayshape_t const & shape) {
    return [shape]() -> std::unique_ptr<subject_t> { return std::make_unique<arraysubject_t>(shape); };
}

maker_t unionseries(std::vector<typeid_t> const & types) {
    return [types]() -> std::unique_ptr<subject_t> { return std::make_unique<unionseriessubject_t>(types); };
}

namespace {

bool primedperform(std::uint32_t, union_t &) { return true; }
bool primednotify(std::uint32_t, union_t &, rvalue_t const &) { return true; }

string_t primedtext() { return strhdl_t::init("was", 1, 0); }

template <class X>
void put(void * p, X const & v) {
    *static_cast<X *>(p) = v;
}

}  // namespace

void prime(typeid_t t, void * p) {
    curator_t & c = curator_t::lookup(t);
    if (curator_t::isplain(t)) {
        if (t == tid_bool1)
            put(p, true);
        else
            std::memset(p, 0xA5, c.geteltsz());
        return;
    }
    unsigned char const two[2] = {0xEE, 0xEF};
    switch (t) {
        case tid_buffer:
            return put(p, buffer_t(two, 2));
        case tid_string:
            return put(p, primedtext());
        case tid_bitstr:
            return put(p, bitstr_t(std::uint32_t(0xA5A5)).extend(3, true));
        case tid_bitset:
            return put(p, bitset_t(7, 19, 9, 12));
        case tid_packetbuf: {
            packetbuf_t pb(bo_big, true);
            pb.injectbuf(buffer_t(two, 1), true);
            pb.setflags(5, true);
            return put(p, pb);
        }
        case tid_union:
            return put(p, union_t(rvalue_t(std::int32_t(7))));
        case tid_period:
            return put(p, period_t(2, itv_hour));
        case tid_bias:
            return put(p, bias_t(cmp_lt));
        case tid_oid:
            return put(p, oid_t(primedtext(), tid_int4));
        case tid_pos:
            return put(p, pos_t(1, 2));
        case tid_poslot:
            return put(p, poslot_t(1, 2, 3));
        case tid_pospos:
            return put(p, pospos_t(1, 2, 3, 4));
        case tid_spoff:
            return put(p, spoff_t(5, 6));
        case tid_ptroff:
            return put(p, ptroff_t(reinterpret_cast<ptr_t>(std::uintptr_t(0x1000)), 4));
        case tid_hdloff:
            return put(p, hdloff_t(reinterpret_cast<hdl_t>(std::uintptr_t(0x2000)), 8));
        case tid_counter:
            return put(p, counter_t(9));
        case tid_stdcbk: {
            auto & s = *static_cast<stdcbk_t *>(p);
            union_t const cookie(rvalue_t(std::int32_t(8)));
            s.setonperform(primedperform, &cookie);
            s.setonnotify(primednotify, &cookie);
            return;
        }
        case tid_ref: {
            std::int32_t const seven = 7;
            *static_cast<ref_t *>(p) = int4_p(seven, false);
            return;
        }
        default:
            break;
    }
    // A handle holds a new instance of its class, when the class is one a
    // packet can carry.
    if (t > tid_reserved_sys && t < tid_reserved_mid) {
        typeid_t const held = typeid_t(t - tid_handle_offset);
        if (!curator_t::isvalid(held) || !curator_t::lookup(held).serializable()) return;
        *static_cast<ref_t *>(p) = curator_t::lookup(held).makeinstance(false);
    }
}

// ---- the checks ----------------------------------------------------------------------

void finding(std::string const & what) {
    std::fprintf(stderr, "\n==kvnfuzz== finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void checkreads(maker_t const & make, packetbuf_t const & pb, std::uint32_t pos, std::uint32_t reads) {
    watchrewriters();
    auto target = make();
    // The reads themselves may raise (attempt takes that as a refusal);
    // nothing else here should.
    try {
        checkeach(make, pb, pos, reads, *target);
    } catch (kvn::error_t const & e) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", unsigned(e.geterrcode()));
        finding(target->describe() + ": library error " + code + " raised while checking a read");
    }
}

std::string nameof(typeid_t t) {
    std::string name = std::to_string(std::int32_t(t));
    if (!curator_t::isvalid(t)) return name;
    string_t const n = curator_t::lookup(t).gettypename();
    name += ' ';
    for (std::uint32_t i = 0; i < n.getlength(); ++i) name += char(n.getord(i) & 0x7F);
    return name;
}

std::vector<typeid_t> const & serialisables() {
    static std::vector<typeid_t> const numbers = [] {
        std::vector<typeid_t> found;
        for (typeid_t t : builtdescriptors())
            if (curator_t::lookup(t).serializable()) found.push_back(t);
        return found;
    }();
    return numbers;
}

// ---- findings and scratch files ----------------------------------------------

void broken(char const * what) {
    std::fprintf(stderr, "broken check: %s\n", what);
    __builtin_trap();
}

namespace {

struct folderholder_t {
    std::string path;
    ~folderholder_t() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::string const & scratchfolder(char const * name) {
    static folderholder_t const f{[name] {
        std::random_device rd;
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
        auto const p = base / ("kvnfuzz-" + std::string(name) + "-" + std::to_string(rd()));
        std::filesystem::create_directory(p);
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }()};
    return f.path;
}

void putfile(std::string const & path, std::string const & bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string getfile(std::string const & path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

}  // namespace kvnfuzz
