// The atomic words: every change answers the value before it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "adt/system/adtatm.h"

using namespace kvn;

namespace {

// A test compares the word with its first argument and stores the second only on a match. It
// answers the old value either way, so a caller knows the store happened when the answer equals
// what it expected: test(4, 9) on 5 answers 5 and leaves 5.
TEST(AtomVal, TestStoresOnlyOnExpected) {
    atomval_t a(5);
    EXPECT_EQ(5u, a.test(4, 9));
    EXPECT_EQ(5u, a.echo());
    EXPECT_EQ(5u, a.test(5, 9));
    EXPECT_EQ(9u, a.echo());
}

// Each step starts from the word the step before left, so the order matters. From 0 the word goes
// to 0xFFFFFFFF, back to 0, then offset(-3) gives 2^32 - 3 = 0xFFFFFFFD, which the exchange
// answers.
TEST(AtomVal, OffsetWrapsAndAnswersTheValueBefore) {
    atomval_t a;
    EXPECT_EQ(0u, a.decrement());
    EXPECT_EQ(0xFFFFFFFFu, a.echo());
    EXPECT_EQ(0xFFFFFFFFu, a.increment());
    EXPECT_EQ(0u, a.offset(-3));
    EXPECT_EQ(0xFFFFFFFDu, a.exchange(7));
    EXPECT_EQ(7u, a.echo());
}

TEST(AtomVal, CopyAndAssignmentTakeTheOthersWord) {
    atomval_t a(3);
    atomval_t b(a);
    EXPECT_EQ(3u, b.echo());
    // Starts at 8, so an assignment that did nothing would show.
    atomval_t c(8);
    c = a;
    EXPECT_EQ(3u, c.echo());
}

TEST(AtomVal, ComparesAsUnsignedNumbers) {
    struct row_t {
        std::uint32_t a, b;
        cmp_t want;
    } const rows[] = {
        {1, 2, cmp_lt}, {2, 2, cmp_eq}, {3, 2, cmp_gt}, {0x80000000u, 1, cmp_gt}, {0, 0xFFFFFFFFu, cmp_lt},
    };
    for (auto const & r : rows) {
        atomval_t const a(r.a), b(r.b);
        EXPECT_EQ(r.want, a.comparewith(b).getcmp()) << r.a << " vs " << r.b;
        EXPECT_EQ(r.want, atomval_t::compare(a, b).getcmp());
        EXPECT_EQ(r.want == cmp_lt, a < b);
        EXPECT_EQ(r.want == cmp_eq, a == b);
        EXPECT_EQ(r.want != cmp_eq, a != b);
        EXPECT_EQ(r.want == cmp_gt, a > b);
        EXPECT_EQ(r.want != cmp_gt, a <= b);
        EXPECT_EQ(r.want != cmp_lt, a >= b);
    }
}

// Increments from several threads are never lost.
TEST(AtomVal, IncrementsFromManyThreadsAllCount) {
    atomval_t a;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) a.increment();
        });
    for (auto & t : threads) t.join();
    // Read only after the joins, so all 4 * 20000 increments are in.
    EXPECT_EQ(80000u, a.echo());
}

TEST(AtomHdl, ExchangeAndTestOnTheHandle) {
    int x = 0, y = 0;
    atomhdl_t h(&x);
    // The expected address does not match, so the null must not be stored.
    EXPECT_EQ(&x, h.test(&y, nullptr));
    EXPECT_EQ(&x, h.echo());
    EXPECT_EQ(&x, h.test(&x, &y));
    EXPECT_EQ(&y, h.echo());
    EXPECT_EQ(&y, h.exchange(nullptr));
    EXPECT_EQ(nullptr, h.echo());
    atomhdl_t const source(&x);
    atomhdl_t const copy(source);
    EXPECT_EQ(&x, copy.echo());
    atomhdl_t assigned;
    assigned = source;
    EXPECT_EQ(&x, assigned.echo());
}

TEST(AtomHdl, ComparesTheAddressesAsNumbers) {
    // Two elements of one array, so that &pair[0] is surely the lower address.
    int pair[2] = {0, 0};
    atomhdl_t const lo(&pair[0]), hi(&pair[1]);
    EXPECT_TRUE(lo.comparewith(hi).lt());
    EXPECT_TRUE(hi.comparewith(lo).gt());
    EXPECT_TRUE(lo.comparewith(atomhdl_t(&pair[0])).eq());
    // A default handle holds null, which orders below the address of an object.
    EXPECT_TRUE(atomhdl_t().comparewith(lo).lt());
}

TEST(Atom, NumberAndAddressChangeApart) {
    int x = 0, y = 0;
    atom_t a(4, &x);
    EXPECT_EQ(4u, a.getnumb());
    EXPECT_EQ(&x, a.getaddr());
    EXPECT_EQ(4u, a.increment());
    EXPECT_EQ(5u, a.test(5u, 1u));
    // The argument's type picks the word: an unsigned value works on the number, a void const * on
    // the address.
    EXPECT_EQ(&x, a.test(static_cast<void const *>(&x), &y));
    EXPECT_EQ(1u, a.getnumb());
    EXPECT_EQ(&y, a.getaddr());
    EXPECT_EQ(1u, a.exchange(0u));
    EXPECT_EQ(&y, a.exchange(static_cast<void const *>(nullptr)));
    atom_t const fresh;
    // Equal only because the two exchanges above put both words back to 0 and null.
    EXPECT_TRUE(fresh == a);
}

TEST(Atom, OrdersByAddressThenNumber) {
    int pair[2] = {0, 0};
    // The address outweighs the number: 1 against 0 still orders lower here. The number decides
    // only between equal addresses.
    EXPECT_TRUE(atom_t(1, &pair[0]).comparewith(atom_t(0, &pair[1])).lt());
    EXPECT_TRUE(atom_t(0, &pair[1]).comparewith(atom_t(1, &pair[0])).gt());
    EXPECT_TRUE(atom_t(1, &pair[0]).comparewith(atom_t(2, &pair[0])).lt());
    EXPECT_TRUE(atom_t(3, &pair[0]).comparewith(atom_t(2, &pair[0])).gt());
    EXPECT_TRUE(atom_t(2, &pair[0]) == atom_t(2, &pair[0]));
    EXPECT_TRUE(atom_t(2, &pair[0]) != atom_t(2, &pair[1]));
}

TEST(Atom, CopyAndAssignmentTakeBothWords) {
    int x = 0;
    atom_t const a(6, &x);
    atom_t b(a);
    EXPECT_TRUE(b == a);
    atom_t c;
    c = a;
    EXPECT_EQ(6u, c.getnumb());
    EXPECT_EQ(&x, c.getaddr());
}

TEST(Atom, TypeIdentity) {
    atomval_t v;
    atomhdl_t h;
    atom_t a;
    // The type numbers are written out, so a renumbering fails here.
    EXPECT_EQ(107, v.getvt());
    EXPECT_EQ(108, h.getvt());
    EXPECT_EQ(83, a.getvt());
    EXPECT_EQ(0u, atomval_t::sample().echo());
    EXPECT_EQ(nullptr, atomhdl_t::sample().echo());
}

}  // namespace
