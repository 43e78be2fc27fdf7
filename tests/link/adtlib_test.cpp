// The library as a program links it: every free function of the public
// headers, and the exported classes outside the type table (the registry,
// typed references, errors, the block records, the platform helpers), each
// used from a program that links libkorvane.so alone. The typed handles and
// the table's classes are adttpl_test.cpp's.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "linkkit.h"

using namespace kvn;
using linkkit::raised;

namespace {

string_t text(char const * s) { return strhdl_t::init(s, 1, 0); }

// ---------------------------------------------------------------------------
// The start and the registry.

TEST(Library, StartedOnLoadAndBuiltEveryRegisteredNumber) {
    EXPECT_TRUE(libstarted());
    EXPECT_STREQ("", libstartreason());
    std::vector<typeid_t> const built = builtdescriptors();
    ASSERT_FALSE(built.empty());
    for (typeid_t n : built) EXPECT_TRUE(curator_t::isvalid(n)) << n;
    EXPECT_NE(built.end(), std::find(built.begin(), built.end(), tid_xint_p));
    EXPECT_TRUE(vault_t::instance().isvalid(tid_string));
    EXPECT_EQ(tid_string, curator_t::lookup(tid_string).gettypeid());
    EXPECT_EQ(err_typeid, raised([] { curator_t::lookup(typeid_t(18)); }));
}

// A user may stop and restart the registry; the restart builds the same
// descriptors in the same order.
TEST(Library, FiniThenInitRebuildsTheRegistry) {
    std::vector<typeid_t> const before = builtdescriptors();
    ASSERT_TRUE(finiregistry());
    EXPECT_FALSE(curator_t::isvalid(tid_string));
    EXPECT_TRUE(builtdescriptors().empty());
    EXPECT_FALSE(isctrlhandlerattached());
    ASSERT_TRUE(initregistry());
    EXPECT_FALSE(isctrlhandlerattached());
    EXPECT_EQ(before, builtdescriptors());
    EXPECT_TRUE(initregistry());
    EXPECT_EQ(before, builtdescriptors());
}

// The load sets no control handler; the program sets it and takes it away.
TEST(Library, ControlHandlerIsTheProgramsToAttachAndDetach) {
    ASSERT_FALSE(isctrlhandlerattached());
    EXPECT_TRUE(attachctrlhandler());
    EXPECT_TRUE(attachctrlhandler());
    EXPECT_TRUE(isctrlhandlerattached());
    EXPECT_TRUE(detachctrlhandler());
    EXPECT_FALSE(isctrlhandlerattached());
}

TEST(Library, DescriptorNamesComeFromTheTable) {
    EXPECT_TRUE(descname(tid_string, false) == text("string_t"));
    EXPECT_TRUE(descname(tid_xfloat, true) == text("xfloat_p"));
    EXPECT_TRUE(descname(typeid_t(3100), false) == text("ST"));
    EXPECT_TRUE(descname(typeid_t(18), false).isempty());
    EXPECT_STREQ("xint", tidbasename(tid_xint));
}

TEST(Library, ArgumentDataIsCheckedByNumberAndAddress) {
    int4_t x = 5;
    EXPECT_EQ(&x, gen::argdata(rvalue_t(x), tid_int4));
    EXPECT_EQ(&x, gen::argdata(lvalue_t(x), tid_int4));
    EXPECT_EQ(err_type, raised([&] { gen::argdata(rvalue_t(x), tid_word4); }));
    EXPECT_EQ(err_type, raised([&] { gen::argdata(lvalue_t(x), tid_word4); }));
    EXPECT_EQ(err_empty, raised([] { gen::argdata(rvalue_t(nullptr, tid_int4), tid_int4); }));
    EXPECT_EQ(err_empty, raised([] { gen::argdata(lvalue_t(nullptr, tid_int4), tid_int4); }));
}

// ---------------------------------------------------------------------------
// The free operators.

TEST(Operators, StringsConcatenate) {
    string_t s = text("ab") + text("cd");
    EXPECT_TRUE(s == text("abcd"));
    s << text("ef") << text("g");
    EXPECT_TRUE(s == text("abcdefg"));
    EXPECT_EQ(7u, s.getlength());
}

TEST(Operators, PeriodsAddAndSubtractInTheLeftUnit) {
    period_t const sum = period_t(1, itv_second) + period_t(500, itv_millisec);
    EXPECT_EQ(itv_second, sum.getinterval());
    EXPECT_DOUBLE_EQ(1.5, sum.getvalue());
    period_t const rest = period_t(2, itv_minute) - period_t(30, itv_second);
    EXPECT_EQ(itv_minute, rest.getinterval());
    EXPECT_DOUBLE_EQ(1.5, rest.getvalue());
}

// ---------------------------------------------------------------------------
// The exported classes outside the type table.

TEST(Exported, RootHelpersAndTheOneError) {
    unsigned char bytes[4] = {};
    system_t::xw2b(0x01020304u, bytes, 4);
    EXPECT_EQ(0x01u, bytes[0]);
    EXPECT_EQ(0x01020304u, system_t::b2xw(bytes, 4));
    EXPECT_EQ(err_index, raised([&] { system_t::b2xw(bytes, 5); }));
    EXPECT_EQ(err_range, raised([] { KVN_RAISE(err_range); }));

    kvn::error_t e(text("file"), 7, err_state, 3);
    kvn::error_t copy(e);
    EXPECT_EQ(err_state, copy.geterrcode());
    EXPECT_EQ(7u, copy.getfilectx());
    EXPECT_EQ(3u, copy.getmsgid());
    EXPECT_TRUE(copy.getfilename() == text("file"));
    EXPECT_EQ(err_state, raised([&] { kvn::error_t::raise(e); }));
    EXPECT_EQ(err_rerun, raised([] { kvn::error_t::raise(); }));
}

// The uptime counts milliseconds: across an interval measured outside the
// library it advances by that interval in milliseconds, give or take the one
// millisecond each reading cuts off.
TEST(Exported, UptimeCountsMilliseconds) {
    using clock = std::chrono::steady_clock;
    auto const outerstart = clock::now();
    ucard_t first = 0, second = 0;
    ASSERT_TRUE(system_t::getuptime(first));
    auto const innerstart = clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto const innerend = clock::now();
    ASSERT_TRUE(system_t::getuptime(second));
    auto const outerend = clock::now();
    auto const ms = [](clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    ucard_t const advanced = second - first;
    EXPECT_GE(advanced + 1, ucard_t(ms(innerend - innerstart)));
    EXPECT_LE(advanced, ucard_t(ms(outerend - outerstart) + 1));
}

TEST(Exported, TypedReferencesAndSeriesCheckTheirNumbers) {
    int4_t a = 1, b = 2;
    lvalue_t(a).copyrvalue(rvalue_t(b));
    EXPECT_EQ(2, a);
    word4_t w = 9;
    EXPECT_EQ(err_type, raised([&] { lvalue_t(a).copyrvalue(rvalue_t(w)); }));
    EXPECT_EQ(err_type, raised([&] { rvalue_t(w).chkhastype(tid_int4); }));

    int4_t run[3] = {4, 5, 6};
    lseries_t const writable(run, 3);
    rseries_t const readable(static_cast<int4_t const *>(run), 3);
    EXPECT_EQ(&run[2], writable.getvalueat(2).getdata());
    EXPECT_EQ(&run[1], readable.getvalueat(1).getdata());
    EXPECT_EQ(err_index, raised([&] { readable.getvalueat(3); }));
}

TEST(Exported, BlockRecordsCountTheirHolders) {
    int4_t const seven = 7;
    refimpl_t * r = refimpl_t::make(&seven, tid_int4, tid_int4, false);
    refimpl_t * shared = refimpl_t::make(r);
    EXPECT_EQ(2u, refimpl_t::getrefc(r));
    refimpl_t::unmake(shared);
    EXPECT_EQ(nullptr, shared);
    EXPECT_EQ(7, *static_cast<int4_t const *>(refimpl_t::getobjhdl(r)));
    refimpl_t::unmake(r);

    bufferimpl_t * b = bufferimpl_t::make(16);
    EXPECT_EQ(16u, bufferimpl_t::getsize(b));
    bufferimpl_t::unmake(b);
    EXPECT_EQ(nullptr, b);

    unionimpl_t * u = unionimpl_t::makevalue(rvalue_t(seven));
    EXPECT_EQ(tid_int4, unionimpl_t::gettypeid(u));
    unionimpl_t::freeunion(u);
    EXPECT_EQ(nullptr, u);
}

TEST(Exported, MemoryPagesReserveCommitAndRelease) {
    EXPECT_EQ(4096u, memoryimpl_t::osgetpagesize());
    void * base = memoryimpl_t::osreserve(2 * 4096);
    ASSERT_NE(nullptr, base);
    ASSERT_EQ(base, memoryimpl_t::oscommit(base, 4096));
    memoryimpl_t::osfilldata(base, 8, 0xAB);
    EXPECT_EQ(0xABu, *static_cast<unsigned char *>(base));
    std::uint32_t committed = 0;
    EXPECT_TRUE(memoryimpl_t::osgetcrange(base, committed));
    EXPECT_EQ(4096u, committed);
    EXPECT_TRUE(memoryimpl_t::osrelease(base));
}

// The element operations of the container base, reached by a class of the
// user's own.
class userjar_t : public jar_t {
public:
    using jar_t::clonelt;
    using jar_t::dtorelt;
    using jar_t::geteltsz;
    using jar_t::testelts;
};

TEST(Exported, JarHandsElementsToTheirDescriptors) {
    userjar_t jar;
    EXPECT_EQ(sizeof(string_t), jar.geteltsz(tid_string));
    alignas(string_t) unsigned char raw[sizeof(string_t)];
    string_t const source = text("jar");
    jar.clonelt(raw, &source, tid_string);
    EXPECT_TRUE(jar.testelts(sod_increasing, raw, &source, tid_string).eq());
    jar.dtorelt(raw, tid_string);
    EXPECT_EQ(err_typeid, raised([&] { jar.geteltsz(typeid_t(18)); }));
}

TEST(Exported, PacketNestingIsCountedPerThread) {
    unpacknest_t outer;
    EXPECT_TRUE(outer.ok());
    EXPECT_EQ(64u, unpacknest_t::maxnesting);
}

TEST(Exported, ClockAndEnvironment) {
    std::int32_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint16_t millisec = 0;
    ASSERT_TRUE(sysclock_t::getutctime(year, month, day, hour, minute, second, millisec));
    EXPECT_GE(year, 2024);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    double bias = 0;
    EXPECT_TRUE(sysclock_t::getsystz(bias));

    string_t const name = text("KVN_LINKTEST_VARIABLE");
    ASSERT_TRUE(sysenv_t::setvar(name, text("value")));
    string_t value;
    ASSERT_TRUE(sysenv_t::getvar(name, value));
    EXPECT_TRUE(value == text("value"));

    // The block holds the variable just set.
    class sink_t : public envsink_t {
    public:
        explicit sink_t(string_t const & name) : name_(name) {}
        void onvar(string_t const & name, string_t const & value) override {
            if (name == name_) found = value;
        }
        string_t found;

    private:
        string_t name_;
    } sink(name);
    EXPECT_GT(sysenv_t::getblock(sink), 0u);
    EXPECT_TRUE(sink.found == text("value"));

    EXPECT_TRUE(sysenv_t::delvar(name));
    EXPECT_FALSE(sysenv_t::getvar(name, value));
    std::string bytes;
    EXPECT_TRUE(sysenv_t::toutf8(sysenv_t::fromutf8("\xC3\xA9t\xC3\xA9"), bytes));
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", bytes);
}

TEST(Exported, ConsoleQueueAndEventDetail) {
    cinqueue_t & queue = cinqueue_t::getqueue();
    queue.clear();
    cindetail_t detail{};
    cinkey_t key{};
    key.ch = 'k';
    key.modifiers = 3;
    detail.setkey(key);
    detail.setword(7, 99);
    EXPECT_EQ(std::uint32_t('k'), detail.getkey().ch);
    EXPECT_EQ(3u, detail.getkey().modifiers);
    cindetail_t same = detail;
    EXPECT_TRUE(same == detail);
    same.setword(7, 1);
    EXPECT_TRUE(same != detail);

    ASSERT_TRUE(queue.post(cinevent_t(cik_key, detail)));
    EXPECT_EQ(1u, queue.getcount());
    cinevent_t got;
    ASSERT_TRUE(queue.receive(got));
    EXPECT_EQ(std::uint32_t(cik_key), got.getkind());
    EXPECT_TRUE(got.getdetail() == detail);
    EXPECT_FALSE(queue.receive(got, period_t(0, itv_millisec)));
}

TEST(Exported, AddressAndOffsetBodiesAreTheLibrarys) {
    hdloff_t nil;
    EXPECT_NO_THROW(nil.chkisnil());
    EXPECT_EQ(err_position, raised([&] { nil.chkisnotnil(); }));
    EXPECT_TRUE(hdloff_t::sample() == nil);
    int4_t cells[2] = {};
    ptroff_t at(cells, 4);
    EXPECT_EQ(static_cast<void *>(&cells[1]), at.getloc());
    EXPECT_TRUE(at.comparewith(ptroff_t(cells, 0)).gt());
    EXPECT_TRUE(ptroff_t::nil().isnil());
}

// A member-function callback of the user's own class: the template is the
// header's, its base the library's.
class owner_t {
public:
    owner_t() { callback.setonperform(this, &owner_t::onperform, nullptr); }
    bool onperform(std::uint32_t id, union_t &) {
        last = id;
        return true;
    }
    udfcbk_t<owner_t> callback;
    std::uint32_t last = 0;
};

TEST(Exported, CallbacksReachTheirHandlers) {
    owner_t owner;
    EXPECT_TRUE(owner.callback(42));
    EXPECT_EQ(42u, owner.last);
    EXPECT_FALSE(owner.callback(1, rvalue_t()));
    callback_t plain;
    EXPECT_EQ(err_notimpl, raised([&] { plain.perform(1); }));
}

}  // namespace
