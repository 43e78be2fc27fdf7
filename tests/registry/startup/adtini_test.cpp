// The registry's start and end, run by the tests themselves on a process
// where nothing has started: the conditions of the start, what it builds,
// that it builds once, that a failed start leaves nothing, and that the end
// frees every number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include "adt/files/adtcin.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "posix/osbody.h"
#include "registry/adtini.h"
#include "registry/adtpln.h"
#include "support/faultkit.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// The numbers with a descriptor right now.
std::vector<std::int32_t> registered() {
    std::vector<std::int32_t> found;
    for (std::int32_t t = -1; t <= 3540; ++t)
        if (curator_t::isvalid(typeid_t(t))) found.push_back(t);
    return found;
}

// What the start built, sorted as registered() lists it.
std::vector<std::int32_t> builtsorted() {
    std::vector<std::int32_t> v;
    for (typeid_t t : builtdescriptors()) v.push_back(t);
    std::sort(v.begin(), v.end());
    return v;
}

// The registry order of the library's types, each followed by its handle.
std::vector<std::int32_t> registryorder() {
    std::vector<std::int32_t> v;
#define KVN_ORDER(n, name) v.push_back(n), v.push_back(n + 1512);
#include "registry/adtord.def"
    return v;
}

// The disposition of a signal now, left as it is.
using disposition_t = void (*)(int);
disposition_t dispositionof(int number) {
    disposition_t const now = std::signal(number, SIG_IGN);
    std::signal(number, now);
    return now;
}

// Every test ends with the registry torn down, whatever it did.
class Startup : public testing::Test {
protected:
    void TearDown() override { finiregistry(); }
};

}  // namespace

TEST_F(Startup, RefusesAnyPageSizeBut4096AndBuildsNothing) {
    for (std::uint32_t size : {0u, 4095u, 8192u, 16384u, 65536u}) {
        EXPECT_FALSE(initregistry(size)) << size;
        EXPECT_FALSE(curator_t::isvalid(tid_bool1)) << size;
        EXPECT_TRUE(registered().empty()) << size;
    }
}

TEST_F(Startup, TheSystemPageSizeDecides) { EXPECT_EQ(os::pagesize() == 4096, initregistry()); }

TEST_F(Startup, RegistersExactlyWhatItBuiltEachOnce) {
    ASSERT_TRUE(initregistry(4096));
    EXPECT_EQ(builtsorted(), registered());
    for (std::int32_t t : registered()) {
        curator_t const & d = curator_t::lookup(typeid_t(t));
        EXPECT_EQ(t, d.gettypeid());
        EXPECT_EQ(1u, d.getlockcount()) << t;
    }
}

// Every descriptor built is one of the table's, in the table's order, and
// each value descriptor is followed at once by its handle descriptor.
TEST_F(Startup, BuildsInRegistryOrderValueThenHandle) {
    ASSERT_TRUE(initregistry(4096));
    std::vector<typeid_t> const built = builtdescriptors();
    ASSERT_FALSE(built.empty());
    ASSERT_EQ(0u, built.size() % 2);
    std::vector<std::int32_t> const order = registryorder();
    std::size_t at = 0;
    for (std::size_t i = 0; i < built.size(); i += 2) {
        EXPECT_EQ(built[i] + 1512, built[i + 1]) << built[i];
        while (at < order.size() && order[at] != built[i]) ++at;
        ASSERT_LT(at, order.size()) << "built out of order or not in the table: " << built[i];
    }
    EXPECT_EQ(tid_bool1, built.front());
}

// The classes that stand now, among them the first and the last kinds of
// each area, are registered; numbers that no class holds are not.
TEST_F(Startup, RegistersTheLibrarysClassesAndNoFreeNumber) {
    ASSERT_TRUE(initregistry(4096));
    for (typeid_t t :
         {tid_bool1,     tid_ucard_p,    tid_string,     tid_string_p, tid_buffer,    tid_bias,     tid_union,
          tid_packetbuf, tid_ref,        tid_ref_p,      tid_opaque,   tid_opaque_p,  tid_thread,   tid_mutex,
          tid_guard,     tid_spinlock_p, tid_period,     tid_callback, tid_stdcbk,    tid_counter,  tid_counter_p,
          tid_service,   tid_server_p,   tid_servlet,    tid_rpcsvc,   tid_rpcsvr_p,  tid_rpccli,   tid_rpccli_p,
          tid_cgitext,   tid_htmlprop,   tid_htmlelem,   tid_htmldoc,  tid_htmldoc_p, tid_htmlinfo, tid_cgiweb,
          tid_cgihdr,    tid_cgihdr_p,   tid_webmsg,     tid_websvc,   tid_websvr_p,  tid_webcli,   tid_webcli_p,
          tid_mime,      tid_mimepart,   tid_mimetext_p, tid_mailmsg,  tid_mailsvc,   tid_mailsvr,  tid_mailcli,
          tid_mailcli_p})
        EXPECT_TRUE(curator_t::isvalid(t)) << t;
    for (std::int32_t t : {18, 25, 27, 31, 32, 180, 1530, 1539, 3024, 3025, 3281})
        EXPECT_FALSE(curator_t::isvalid(typeid_t(t))) << t;
    EXPECT_TRUE(curator_t::lookup(tid_string).gettypename() == strhdl_t::init("string_t", 1, 0));
}

// The storage classes, values and handles; the numbers among them that no
// class holds stay free.
TEST_F(Startup, RegistersTheStorageClassesAndNoFreeNumberAmongThem) {
    ASSERT_TRUE(initregistry(4096));
    for (typeid_t t :
         {tid_tblnode,    tid_tblnode_p, tid_tblnodex, tid_tblnodex_p, tid_tbldir,    tid_tbldir_p,  tid_tblcache,
          tid_tblcache_p, tid_dbase,     tid_dbase_p,  tid_table,      tid_table_p,   tid_workspace, tid_workspace_p,
          tid_blob,       tid_blob_p,    tid_watdir,   tid_watdir_p,   tid_watpage,   tid_watpage_p, tid_watcache,
          tid_watcache_p, tid_wattle,    tid_wattle_p, tid_archive,    tid_archive_p, tid_depot,     tid_depot_p})
        EXPECT_TRUE(curator_t::isvalid(t)) << t;
    for (std::int32_t t : {451, 452, 457, 460, 1963, 1964}) EXPECT_FALSE(curator_t::isvalid(typeid_t(t))) << t;
}

// The start sets no signal disposition, and a system that would refuse one
// cannot fail it: SIGINT, SIGTERM and SIGHUP keep what they had, so a program
// that never asks for console events can still be stopped. A handler the
// program sets later goes again with the end.
TEST_F(Startup, TakesNoSignalUntilTheProgramSetsTheControlHandler) {
    int const numbers[] = {SIGINT, SIGTERM, SIGHUP};
    std::vector<void (*)(int)> found;
    for (int number : numbers) found.push_back(dispositionof(number));
    {
        kvntest::syscallfault_t const refuse("sigaction", EINVAL);
        ASSERT_TRUE(initregistry(4096));
        EXPECT_EQ(0u, refuse.calls());
    }
    EXPECT_FALSE(isctrlhandlerattached());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i], dispositionof(numbers[i])) << numbers[i];
    ASSERT_TRUE(attachctrlhandler());
    EXPECT_NE(found[1], dispositionof(SIGTERM));
    EXPECT_TRUE(finiregistry());
    EXPECT_FALSE(isctrlhandlerattached());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i], dispositionof(numbers[i])) << numbers[i];
}

TEST_F(Startup, ASecondStartBuildsNothingNew) {
    ASSERT_TRUE(initregistry(4096));
    std::vector<curator_t const *> first;
    std::vector<std::int32_t> const numbers = registered();
    for (std::int32_t t : numbers) first.push_back(&curator_t::lookup(typeid_t(t)));
    ASSERT_TRUE(initregistry(4096));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        curator_t const & d = curator_t::lookup(typeid_t(numbers[i]));
        EXPECT_EQ(first[i], &d) << numbers[i];
        EXPECT_EQ(1u, d.getlockcount()) << numbers[i];
    }
    EXPECT_EQ(numbers, registered());
}

TEST_F(Startup, TheEndFreesEveryNumberAndAllowsANewStart) {
    ASSERT_TRUE(initregistry(4096));
    std::vector<std::int32_t> const numbers = registered();
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(registered().empty());
    EXPECT_RAISES(err_typeid, curator_t::lookup(tid_int4));
    ASSERT_TRUE(initregistry(4096));
    EXPECT_EQ(numbers, registered());
}

TEST_F(Startup, EndingWhatNeverStartedIsHarmless) {
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(registered().empty());
}

// A number taken before the start makes its registration fail: the error
// passes on, and what the start had built already (the types before it and
// their handles) is gone again.
TEST_F(Startup, AFailedStartLeavesNothingBehind) {
    xword_tt early;
    EXPECT_RAISES(err_inuse, initregistry(4096));
    EXPECT_EQ(std::vector<std::int32_t>{tid_xword}, registered());
    EXPECT_EQ(&early, &curator_t::lookup(tid_xword));
    EXPECT_EQ(1u, early.getlockcount());
    EXPECT_FALSE(isctrlhandlerattached());
}
