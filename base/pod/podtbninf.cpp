// The create, open and statistics records of tables and databases: what a
// table reads from them, and their tuple forms.
#include <cstdint>

#include "adt/types/adtddt.h"
#include "pod/podtbn.h"

namespace kvn {

namespace {

// Slot numbers are the format here: totuple writes and fromtuple reads each field by its position,
// and hastids tests a tuple against this same list. A change of order or type has to be made in
// all of them together.
constexpr typeid_t cinfotypes[] = {tid_xword, tid_xword, tid_xword, tid_typeid, tid_xword, tid_xword};
constexpr typeid_t oinfotypes[] = {tid_ucard, tid_xword, tid_xword, tid_bool1};
// Ten words in slots 0 to 9, in the order of infowords, then the times in slot 10, which the code
// reaches as nwords.
constexpr typeid_t infotypes[] = {tid_xword, tid_xword, tid_xword, tid_xword, tid_xword,   tid_xword,
                                  tid_xword, tid_xword, tid_xword, tid_xword, tid_dateline};

template <std::size_t n>
rseries_t seriesof(typeid_t const (&types)[n]) {
    return rseries_t(types, std::uint32_t(n));
}

template <class T>
T const & slot(tuple_t const & t, std::uint32_t i) {
    // The cast is unchecked, so a caller first has to establish the slot's type, as each fromtuple
    // does with hastids.
    return static_cast<T const &>(t.geteltat(i));
}

// The two orders of a create record travel as words 0, 1 or 2.
bool isorderword(std::uint32_t w) noexcept { return w <= 2; }

// The ten words in their order.
constexpr xword_t tableinfo_t::*infowords[tableinfo_t::nwords] = {
    &tableinfo_t::depth,  &tableinfo_t::maxdepth, &tableinfo_t::nodesalloc, &tableinfo_t::nodesfree,
    &tableinfo_t::keysin, &tableinfo_t::keysout,  &tableinfo_t::changes,    &tableinfo_t::values,
    &tableinfo_t::nreads, &tableinfo_t::nwrites,
};

}  // namespace

// ---- the create record ----------------------------------------------------------

seqorder_t tablecinfo_t::getseqorder() const noexcept {
    if (valueorder == seq_newestfirst) return seq_newestfirst;
    if (valueorder == seq_newestlast) return seq_newestlast;
    return seq_unique;
}

// The registry's isbaseof names proper bases only.
bool tablecinfo_t::isnodetid(typeid_t t) {
    // The number may come from a tuple, so isvalid is asked before the registry compares it.
    return t == tid_tblnode || (curator_t::isvalid(t) && curator_t::lookup(tid_tblnode).isbaseof(t));
}

bool tablecinfo_t::isbad() const {
    // Word 0 passes fromtuple but not this test, so a record that was read can still be bad. A
    // valueorder of 0 is fine and means unique values.
    if (keyorder == 0) return true;
    // Subtracting from the top keeps the test itself from wrapping. If minrank were 4, a rankadd
    // of 0xFFFFFFFB would pass with a sum of 0xFFFFFFFF, and one more would fail.
    if (rankadd > 0xFFFFFFFFu - minrank || cacheadd > 0xFFFFFFFFu - minbufct) return true;
    return nodetid != tid_none && !isnodetid(nodetid);
}

tuple_t tablecinfo_t::totuple() const {
    tuple_t t(seriesof(cinfotypes));
    t.seteltat(0, rvalue_t(rankadd));
    t.seteltat(1, rvalue_t(cacheadd));
    t.seteltat(2, rvalue_t(sharemode));
    t.seteltat(3, rvalue_t(nodetid));
    t.seteltat(4, rvalue_t(keyorder));
    t.seteltat(5, rvalue_t(valueorder));
    return t;
}

bool tablecinfo_t::fromtuple(tuple_t const & t) {
    if (!t.hastids(seriesof(cinfotypes))) return false;
    xword_t const keys = slot<xword_t>(t, 4);
    xword_t const values = slot<xword_t>(t, 5);
    // Both orders are tested before the first field is assigned, so a refused tuple leaves the
    // record as it was.
    if (!isorderword(keys) || !isorderword(values)) return false;
    rankadd = slot<xword_t>(t, 0);
    cacheadd = slot<xword_t>(t, 1);
    sharemode = slot<xword_t>(t, 2);
    nodetid = slot<typeid_t>(t, 3);
    keyorder = keys;
    valueorder = values;
    return true;
}

// ---- the open record --------------------------------------------------------------

std::uint32_t tableoinfo_t::getbufct(std::uint32_t stored) const noexcept {
    // A request of 0 takes the stored count as it stands, without raising it to minbufct; only a
    // nonzero request is raised.
    if (cachereq == 0) return stored;
    return cachereq < tablecinfo_t::minbufct ? tablecinfo_t::minbufct : std::uint32_t(cachereq);
}

tuple_t tableoinfo_t::totuple() const {
    tuple_t t(seriesof(oinfotypes));
    t.seteltat(0, rvalue_t(location));
    t.seteltat(1, rvalue_t(cachereq));
    t.seteltat(2, rvalue_t(sharemode));
    t.seteltat(3, rvalue_t(writable));
    return t;
}

bool tableoinfo_t::fromtuple(tuple_t const & t) {
    if (!t.hastids(seriesof(oinfotypes))) return false;
    location = slot<ucard_t>(t, 0);
    cachereq = slot<xword_t>(t, 1);
    sharemode = slot<xword_t>(t, 2);
    writable = slot<bool1_t>(t, 3);
    return true;
}

// ---- the statistics record ----------------------------------------------------------

xword_t tableinfo_t::getword(std::uint32_t i) const {
    if (i >= nwords) KVN_RAISE(err_index);
    return this->*infowords[i];
}

void tableinfo_t::setword(std::uint32_t i, xword_t value) {
    if (i >= nwords) KVN_RAISE(err_index);
    this->*infowords[i] = value;
}

void tableinfo_t::initstats() {
    for (xword_t tableinfo_t::*w : infowords) this->*w = 0;
    times.setcreatednow();
    times.setaccessedbot();
    times.setmodifiedbot();
}

tuple_t tableinfo_t::totuple() const {
    tuple_t t(seriesof(infotypes));
    // Tuple slot and infowords index are the same number. Reordering infowords would put old
    // tuples' words into the wrong fields, and hastids would not notice, as the types stay equal.
    for (std::uint32_t i = 0; i < nwords; ++i) t.seteltat(i, rvalue_t(this->*infowords[i]));
    t.seteltat(nwords, times);
    return t;
}

bool tableinfo_t::fromtuple(tuple_t const & t) {
    if (!t.hastids(seriesof(infotypes))) return false;
    for (std::uint32_t i = 0; i < nwords; ++i) this->*infowords[i] = slot<xword_t>(t, i);
    times = slot<dateline_t>(t, nwords);
    return true;
}

}  // namespace kvn
