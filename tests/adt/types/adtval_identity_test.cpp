// The type identity members: the static and the virtual number, and the
// conversions of an object to typed references of itself.
#include <gtest/gtest.h>

#include <type_traits>

#include "adt/types/adtbia.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

template <class T>
concept hasvt = requires(T const & t) {
    t.getvt();
};

}  // namespace

// The empty roots have number 0 and no virtual number or conversions.
static_assert(object_t::getdt() == tid_none && system_t::getdt() == tid_none);
static_assert(rtti_t::getdt() == tid_none && storage_t::getdt() == tid_none);
static_assert(!hasvt<object_t> && !hasvt<rtti_t> && !hasvt<storage_t> && !hasvt<system_t>);
static_assert(!numbered<object_t> && !numbered<rtti_t>);
// A constant object converts only to a read-only reference.
static_assert(std::is_convertible_v<string_t const &, rvalue_t>);
static_assert(!std::is_convertible_v<string_t const &, lvalue_t>);
static_assert(std::is_convertible_v<bias_t &, lvalue_t> && !std::is_convertible_v<bias_t const &, lvalue_t>);
// Records keep no virtual table.
static_assert(!std::is_polymorphic_v<bias_t>);
static_assert(string_t::getdt() == tid_string && buffer_t::getdt() == tid_buffer);

// Through a base, the number and the conversions are the object's own.
TEST(Identity, ThroughABaseTheObjectsOwnNumber) {
    string_t s;
    buffer_t & b = s;
    buffer_t const & cb = s;
    EXPECT_EQ(tid_string, b.getvt());
    lvalue_t const l = b;
    rvalue_t const r = cb;
    EXPECT_EQ(tid_string, l.gettypeid());
    EXPECT_EQ(static_cast<void *>(&s), l.getdata());
    EXPECT_EQ(tid_string, r.gettypeid());
    EXPECT_EQ(static_cast<void const *>(&s), r.getdata());
    // and the typed conversion back tests that number exactly
    EXPECT_EQ(&s, &static_cast<string_t &>(l));
    EXPECT_RAISES(err_type, (void)static_cast<buffer_t &>(l));
    buffer_t plain;
    EXPECT_EQ(tid_buffer, plain.getvt());
}

TEST(Identity, RecordsConvertByTheirOwnClass) {
    bias_t v(cmp_lt);
    EXPECT_EQ(tid_bias, v.getvt());
    lvalue_t const l = v;
    EXPECT_EQ(tid_bias, l.gettypeid());
    EXPECT_EQ(&v, l.getdata());
    EXPECT_EQ(cmp_lt, static_cast<bias_t const &>(rvalue_t(v)).getcmp());
}
