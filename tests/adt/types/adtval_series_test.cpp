// Typed series: which types have them, the type and data test of the
// conversions, and the value at an index through the type's descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "adt/handles/adttpl.h"
#include "adt/types/adtbia.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "support/kvntest.h"
#include "support/serieskit.h"

using namespace kvn;

static_assert(!std::is_constructible_v<lseries_t, long *, std::uint32_t>);
static_assert(!std::is_constructible_v<lseries_t, unsigned long *, std::uint32_t>);
static_assert(!std::is_constructible_v<lseries_t, long double *, std::uint32_t>);
static_assert(!std::is_constructible_v<rseries_t, char const *, std::uint32_t>);
static_assert(!std::is_convertible_v<lseries_t const &, long *>);
static_assert(!std::is_convertible_v<rseries_t const &, unsigned long const *>);
// A writable series needs writable values; a read-only one gives only
// read-only access.
static_assert(!std::is_constructible_v<lseries_t, int const *, std::uint32_t>);
static_assert(!std::is_convertible_v<rseries_t const &, int *>);
// Classes have series too, unlike value references.
static_assert(std::is_constructible_v<rseries_t, string_t const *, std::uint32_t>);
static_assert(std::is_constructible_v<lseries_t, bias_t *, std::uint32_t>);
// The general constructor is for the array's storage alone.
static_assert(!std::is_constructible_v<lseries_t, typeid_t, void *, std::uint32_t>);

namespace {

using kvntest::anylseries_t;
using kvntest::anyrseries_t;

}  // namespace

TEST(Series, DefaultIsNoneAndRefusesEverything) {
    lseries_t const s;
    EXPECT_TRUE(s.isnone());
    EXPECT_EQ(nullptr, s.getdata());
    EXPECT_EQ(0u, s.getextent());
    EXPECT_EQ(tid_none, s.gettypeid());
    EXPECT_TRUE(s.hastype(tid_none));
    EXPECT_RAISES(err_empty, s.chkhastype(tid_none));
    EXPECT_RAISES(err_empty, s.getas(tid_none));
    EXPECT_RAISES(err_type, s.chkhastype(tid_int4));
    EXPECT_RAISES(err_type, (void)static_cast<int *>(s));
    EXPECT_RAISES(err_index, s.getvalueat(0));
}

// The type test comes first; a matching number with no data is missing data.
TEST(Series, NullDataWithTheRightNumberIsMissingData) {
    rseries_t const s(static_cast<int const *>(nullptr), 0);
    EXPECT_FALSE(s.isnone());
    EXPECT_EQ(tid_int4, s.gettypeid());
    EXPECT_RAISES(err_empty, (void)static_cast<int const *>(s));
    EXPECT_RAISES(err_type, (void)static_cast<xint_t const *>(s));
}

TEST(Series, AnEmptyRunConvertsBackButHasNoValue) {
    int run[1] = {0};
    lseries_t const s(run, 0);
    EXPECT_EQ(run, static_cast<int *>(s));
    EXPECT_RAISES(err_index, s.getvalueat(0));
}

TEST(Series, ValuesAtEachIndexCarryTheNumber) {
    card_t run[3] = {10, 20, 30};
    lseries_t const s(run, 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        lvalue_t const v = s.getvalueat(i);
        EXPECT_EQ(&run[i], v.getdata());
        EXPECT_EQ(tid_card, v.gettypeid());
    }
    static_cast<card_t &>(s.getvalueat(2)) = 31;  // a constant lseries_t writes
    EXPECT_EQ(31, run[2]);
    EXPECT_RAISES(err_index, s.getvalueat(3));
    rseries_t const r(static_cast<card_t const *>(run), 3);
    EXPECT_EQ(&run[1], r.getvalueat(1).getdata());
}

TEST(Series, ConversionTestsTheNumberExactly) {
    std::uint32_t words[2] = {1, 2};
    xword_t xwords[2] = {1, 2};
    lseries_t const a(words, 2), b(xwords, 2);
    EXPECT_EQ(tid_word4, a.gettypeid());
    EXPECT_EQ(tid_xword, b.gettypeid());
    EXPECT_RAISES(err_type, (void)static_cast<xword_t *>(a));
    EXPECT_RAISES(err_type, (void)static_cast<std::uint32_t *>(b));
    EXPECT_EQ(xwords, static_cast<xword_t *>(b));
}

// A run of strings is not a run of their handles, nor the reverse; the
// handles' values are the handle objects themselves.
TEST(Series, HandlesAreNotTheirClass) {
    string_t texts[1];
    rseries_t const t(static_cast<string_t const *>(texts), 1);
    EXPECT_EQ(tid_string, t.gettypeid());
    EXPECT_RAISES(err_type, (void)static_cast<string_p const *>(t));
    EXPECT_EQ(texts, static_cast<string_t const *>(t));
    string_p handles[2];
    lseries_t const h(handles, 2);
    EXPECT_EQ(tid_string_p, h.gettypeid());
    EXPECT_RAISES(err_type, (void)static_cast<string_t *>(h));
    if (curator_t::isvalid(tid_string_p)) {
        lvalue_t const v = h.getvalueat(1);
        EXPECT_EQ(tid_string_p, v.gettypeid());
        EXPECT_EQ(static_cast<void *>(&handles[1]), v.getdata());
    }
}

// The index is tested before the number is looked up.
TEST(Series, AnUnregisteredNumberRaisesOnceTheIndexPasses) {
    int run[2] = {0, 0};
    anyrseries_t const s(typeid_t(18), run, 2);
    EXPECT_RAISES(err_typeid, s.getvalueat(1));
    EXPECT_RAISES(err_index, s.getvalueat(2));
    anyrseries_t const none(tid_none, run, 1);
    EXPECT_RAISES(err_typeid, none.getvalueat(0));
}

// A run that claims values but has no data gives no reference into nothing.
TEST(Series, ARunWithoutDataHasNoValues) {
    anylseries_t const s(tid_int4, nullptr, 4);
    EXPECT_RAISES(err_empty, s.getvalueat(3));
    EXPECT_RAISES(err_index, s.getvalueat(4));
}

// Past 4 GiB of offset the place is still computed exactly.
TEST(Series, TheOffsetDoesNotWrap) {
    unsigned char base[8];
    anylseries_t const s(tid_card, base, 0xFFFFFFFFu);
    std::uintptr_t const at = reinterpret_cast<std::uintptr_t>(s.getvalueat(0x20000000u).getdata());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) + std::uintptr_t(0x20000000u) * 8u, at);
}
