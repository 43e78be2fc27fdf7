// The registry: slot resolution, registration and revocation with their
// errors and lock counts, the end of descriptors and of the registry, and the
// base tests that climb registered bases.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "adt/types/adtddt.h"
#include "support/kvntest.h"
#include "testcurator.h"

using namespace kvn;
using kvntest::testcurator_t;
using kvntest::testvault_t;

static_assert(!std::is_copy_constructible_v<curator_t> && !std::is_copy_assignable_v<curator_t>);
static_assert(!std::is_copy_constructible_v<vault_t> && !std::is_copy_assignable_v<vault_t>);

namespace {

// Free numbers of the user range: no deliverable uses them.
constexpr typeid_t freea = typeid_t(3033);
constexpr typeid_t freeb = typeid_t(3034);

std::unique_ptr<testvault_t> emptyvault() { return std::make_unique<testvault_t>(); }

}  // namespace

// ---- a registry of the test's own --------------------------------------------

TEST(Registry, LookupRaisesOutsideBothRangesAndForEmptySlots) {
    auto v = emptyvault();
    for (std::int32_t t : {0, 1512, 3024, 3537, 5000, -1, 18, 31, 68, 3025})
        EXPECT_RAISES(err_typeid, v->lookup(typeid_t(t))) << t;
}

TEST(Registry, RegisteringFillsTheSlotAndLocksOnce) {
    auto v = emptyvault();
    testcurator_t d(tid_string);
    v->regist(d);
    EXPECT_EQ(&d, &v->lookup(tid_string));
    EXPECT_TRUE(v->isvalid(tid_string));
    EXPECT_EQ(1u, d.getlockcount());
    v->revoke(tid_string);
}

TEST(Registry, ReservedAndOutOfRangeNumbersAreRefused) {
    struct refusal_t {
        std::int32_t t;
        std::uint32_t code;
    } const refusals[] = {
        {0, err_state},     {1512, err_state}, {3024, err_state},  {3537, err_state},
        {4000, err_typeid}, {-5, err_typeid},  {3538, err_typeid},
    };
    auto v = emptyvault();
    for (auto const & r : refusals) {
        testcurator_t d(typeid_t(r.t));
        EXPECT_RAISES(r.code, v->regist(d)) << r.t;
        EXPECT_EQ(0u, d.getlockcount()) << r.t;
        EXPECT_RAISES(r.code, v->revoke(typeid_t(r.t))) << r.t;
    }
}

TEST(Registry, ASecondDescriptorForANumberIsRefused) {
    auto v = emptyvault();
    testcurator_t first(tid_string), second(tid_string);
    v->regist(first);
    EXPECT_RAISES(err_inuse, v->regist(second));
    EXPECT_EQ(&first, &v->lookup(tid_string));
    EXPECT_EQ(1u, first.getlockcount());
    EXPECT_EQ(0u, second.getlockcount());
    EXPECT_RAISES(err_inuse, v->regist(first));
    EXPECT_EQ(1u, first.getlockcount());
    v->revoke(tid_string);
}

// User numbers map to a table of their own: 3025 is not system slot 1, and
// 3025 to 3536 are 512 consecutive slots.
TEST(Registry, UserNumbersHaveSlotsOfTheirOwn) {
    auto v = emptyvault();
    testcurator_t sys(tid_bool1), first(typeid_t(3025)), last(typeid_t(3536)), top(typeid_t(3023));
    for (testcurator_t * d : {&sys, &first, &last, &top}) v->regist(*d);
    EXPECT_EQ(&sys, &v->lookup(tid_bool1));
    EXPECT_EQ(&first, &v->lookup(typeid_t(3025)));
    EXPECT_EQ(&last, &v->lookup(typeid_t(3536)));
    EXPECT_EQ(&top, &v->lookup(typeid_t(3023)));
    EXPECT_EQ(511, &v->findcurator(typeid_t(3536)) - &v->findcurator(typeid_t(3025)));
    EXPECT_RAISES(err_typeid, v->findcurator(tid_reserved_end));
    for (std::int32_t t : {1, 3025, 3536, 3023}) v->revoke(typeid_t(t));
}

TEST(Registry, RevokingUnlocksAndEmpties) {
    auto v = emptyvault();
    testcurator_t d(freea);
    EXPECT_RAISES(0, v->revoke(freea));  // nothing there: no error
    v->regist(d);
    v->revoke(freea);
    EXPECT_EQ(0u, d.getlockcount());
    EXPECT_FALSE(v->isvalid(freea));
    EXPECT_RAISES(0, v->revoke(freea));
    v->regist(d);  // a revoked descriptor can register again
    EXPECT_EQ(1u, d.getlockcount());
    v->revoke(freea);
}

TEST(Registry, RevokingForADescriptorLeavesAnotherOnesSlot) {
    auto v = emptyvault();
    testcurator_t held(freea), other(freea);
    v->regist(held);
    v->revoke(freea, other);
    EXPECT_EQ(&held, &v->lookup(freea));
    EXPECT_EQ(1u, held.getlockcount());
    for (std::int32_t t : {0, -1, 1512, 9999}) v->revoke(typeid_t(t), held);  // raises nothing
    v->revoke(freea, held);
    EXPECT_FALSE(v->isvalid(freea));
    EXPECT_EQ(0u, held.getlockcount());
}

TEST(Registry, TeardownUnlocksAndLeavesTheSlots) {
    testcurator_t a(tid_int4), b(typeid_t(3100));
    {
        auto v = emptyvault();
        v->regist(a);
        v->regist(b);
        v->finalize();
        EXPECT_EQ(0u, a.getlockcount());
        EXPECT_EQ(0u, b.getlockcount());
        EXPECT_EQ(&a, &v->lookup(tid_int4));
        v->initialize();  // empties without unlocking: nothing left to unlock
        EXPECT_FALSE(v->isvalid(tid_int4));
        v->regist(a);
    }  // the registry's end unlocks what it still holds
    EXPECT_EQ(0u, a.getlockcount());
}

TEST(Registry, UnlockStopsAtZero) {
    testcurator_t d(freea);
    d.unlock();
    EXPECT_EQ(0u, d.getlockcount());
    d.lock();
    d.lock();
    d.unlock();
    EXPECT_EQ(1u, d.getlockcount());
    d.unlock();
}

// ---- the process registry ------------------------------------------------------

TEST(Registry, TheStaticServicesUseTheProcessRegistry) {
    testcurator_t d(freea);
    testcurator_t::regist(d);
    EXPECT_EQ(&d, &curator_t::lookup(freea));
    EXPECT_EQ(&d, &testcurator_t::getvault().lookup(freea));
    EXPECT_TRUE(curator_t::isvalid(freea));
    testcurator_t::revoke(freea);
    EXPECT_FALSE(curator_t::isvalid(freea));
    EXPECT_RAISES(err_state, testcurator_t::revoke(tid_none));
}

// A registered descriptor that ends is refused, and the registry keeps no
// slot pointing at what is gone.
TEST(Registry, DestroyingARegisteredDescriptorRaisesAndLeavesNoSlot) {
    auto * d = new testcurator_t(freea);
    d->setkeepsregistration();
    testcurator_t::regist(*d);
    EXPECT_RAISES(err_inuse, delete d);
    EXPECT_FALSE(curator_t::isvalid(freea));

    auto * e = new testcurator_t(freea);
    e->setkeepsregistration();
    testcurator_t::regist(*e);
    testcurator_t::revoke(freea);
    EXPECT_RAISES(0, delete e);
}

// While another error unwinds the stack, a registered descriptor's end must
// not raise a second one (that would end the process); it still leaves.
TEST(Registry, ADescriptorEndingDuringAnErrorDoesNotRaiseAgain) {
    try {
        testcurator_t d(freeb);
        d.setkeepsregistration();
        testcurator_t::regist(d);
        throw std::runtime_error("unwinding");
    } catch (std::runtime_error const &) {}
    EXPECT_FALSE(curator_t::isvalid(freeb));
}

// Another descriptor that carries a registered number, failed to register
// or was never registered, ends without touching that registration.
TEST(Registry, ADescriptorWithATakenNumberLeavesTheRegistrationAlone) {
    curator_t & held = curator_t::lookup(tid_int4);
    {
        testcurator_t impostor(tid_int4);
        EXPECT_RAISES(err_inuse, testcurator_t::regist(impostor));
    }
    EXPECT_EQ(&held, &curator_t::lookup(tid_int4));
    EXPECT_EQ(1u, held.getlockcount());
    { testcurator_t reserved(tid_none); }  // its end raises nothing
}

TEST(Registry, SerialisableDescriptorsPassTheCheck) {
    testcurator_t d(freea);
    EXPECT_RAISES(err_noserial, d.chkserializable());
    EXPECT_RAISES(0, curator_t::lookup(tid_int4).chkserializable());
}

// ---- base tests ------------------------------------------------------------

namespace {

// A chain 3049 <- 3050 <- 3051, a type with two bases (3052: 3051 and 3049),
// a loop 3053 <-> 3054, a type whose list of bases never ends (3055), and a
// type whose base is not registered (3056 <- 3057).
class BaseWalk : public testing::Test {
protected:
    BaseWalk() {
        make(3049, {});
        make(3050, {typeid_t(3049)});
        make(3051, {typeid_t(3050)});
        make(3052, {typeid_t(3051), typeid_t(3049)});
        make(3053, {typeid_t(3054)});
        make(3054, {typeid_t(3053)});
        make(3055, {}).setendlessbase(typeid_t(3053));
        make(3056, {typeid_t(3057)});
    }

    testcurator_t & make(std::int32_t t, std::initializer_list<typeid_t> bases) {
        held_.push_back(std::make_unique<testcurator_t>(typeid_t(t)));
        held_.back()->setbases(bases);
        testcurator_t::regist(*held_.back());
        return *held_.back();
    }

    static curator_t const & of(std::int32_t t) { return curator_t::lookup(typeid_t(t)); }

    std::vector<std::unique_ptr<testcurator_t>> held_;
};

}  // namespace

TEST_F(BaseWalk, ClimbsTheChainOfBases) {
    EXPECT_TRUE(of(3049).isbaseof(typeid_t(3050)));
    EXPECT_TRUE(of(3049).isbaseof(typeid_t(3051)));
    EXPECT_TRUE(of(3050).isbaseof(typeid_t(3051)));
    EXPECT_FALSE(of(3051).isbaseof(typeid_t(3049)));
    EXPECT_TRUE(of(3049).isbaseof(typeid_t(3052)));
    EXPECT_TRUE(of(3050).isbaseof(typeid_t(3052)));
}

TEST_F(BaseWalk, NoTypeIsItsOwnBase) {
    EXPECT_FALSE(of(3049).isbaseof(typeid_t(3049)));
    EXPECT_FALSE(of(3051).isbaseof(typeid_t(3051)));
}

TEST_F(BaseWalk, DescendantIsTheReverseTest) {
    EXPECT_TRUE(of(3051).isdescof(typeid_t(3049)));
    EXPECT_FALSE(of(3049).isdescof(typeid_t(3051)));
    EXPECT_RAISES(err_typeid, of(3051).isdescof(typeid_t(18)));
}

TEST_F(BaseWalk, UnregisteredNumbersRaise) {
    EXPECT_RAISES(err_typeid, of(3049).isbaseof(typeid_t(18)));
    EXPECT_RAISES(err_typeid, of(3049).isbaseof(typeid_t(3056)));  // its base 3057 is missing
    EXPECT_RAISES(err_typeid, of(3049).isbaseof(tid_none));
}

// Bases that loop back, or a list of bases that never ends, answer false
// instead of walking forever; a base found inside the loop is still found.
TEST_F(BaseWalk, LoopingBasesEndTheWalk) {
    EXPECT_FALSE(of(3049).isbaseof(typeid_t(3053)));
    EXPECT_FALSE(of(3049).isbaseof(typeid_t(3055)));
    EXPECT_TRUE(of(3054).isbaseof(typeid_t(3053)));
    EXPECT_TRUE(of(3053).isbaseof(typeid_t(3055)));
}

TEST(PlainBases, PlainTypesHaveNone) {
    EXPECT_FALSE(curator_t::lookup(tid_int4).isbaseof(tid_xint));
    EXPECT_FALSE(curator_t::lookup(tid_int4).isdescof(tid_int4));
}
