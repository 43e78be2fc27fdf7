// The line application: the routing of every class and code to its
// handler, the facts kept from messages, the default answer to a request,
// and the loops over a running device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/ctildv.h"
#include "kvntest.h"
#include "support/datekit.h"
#include "support/textkit.h"
#include "testcurator.h"

using namespace kvn;

namespace {

using kvntest::patience;
using textkit::s8;

// An application that records the name of every handler it reaches (and
// the state of command handlers) and answers as the base does.
class recorder_t : public lineapp_t {
public:
    using lineapp_t::lineapp_t;
    // In the order of arrival. The handlers run on the thread that calls dispatch or one of the
    // loops, so the vector needs no lock.
    std::vector<std::string> reached;

// Records first and then hands on to the base, so the base's answer and the facts it keeps stay as
// they are. The override makes a name that is no handler of the base fail to compile.
#define KVN_RECORD(name)                  \
    bool name(lineevent_t & e) override { \
        reached.push_back(#name);         \
        return lineapp_t::name(e);        \
    }
// The state is appended as a number, so the end message of a ping is recorded as onping1.
#define KVN_RECORDCMD(name)                                \
    bool name(lcmdstate_t s, lineevent_t & e) override {   \
        reached.push_back(#name + std::to_string(int(s))); \
        return lineapp_t::name(s, e);                      \
    }
    KVN_RECORD(oneod)
    KVN_RECORD(onrgba)
    KVN_RECORD(onring)
    KVN_RECORD(onbusy)
    KVN_RECORD(onsits)
    KVN_RECORD(oncedrb)
    KVN_RECORD(oncedrr)
    KVN_RECORD(oncedre)
    KVN_RECORD(ondtmfb)
    KVN_RECORD(ondtmfr)
    KVN_RECORD(ondtmfe)
    KVN_RECORD(ondring)
    KVN_RECORD(onfaxin)
    KVN_RECORD(onfaxans)
    KVN_RECORD(onsorbxa)
    KVN_RECORD(onprehup)
    KVN_RECORD(onpreeom)
    KVN_RECORD(onlcintr)
    KVN_RECORD(onlcpolr)
    KVN_RECORD(onrxorun)
    KVN_RECORD(ontxurun)
    KVN_RECORD(ondatain)
    KVN_RECORD(onlponhk)
    KVN_RECORD(onxponhk)
    KVN_RECORD(onxpoffhk)
    KVN_RECORD(onlpoffhk)
    KVN_RECORD(ondataans)
    KVN_RECORD(onunknown)
    KVN_RECORD(ondialtone)
    KVN_RECORD(onringback)
    KVN_RECORD(onmsgready)
    KVN_RECORD(onmsgrdfail)
    KVN_RECORD(onmsgwrfail)
    KVN_RECORD(onmsgpingok)
    KVN_RECORD(onmsgsyncok)
    KVN_RECORD(onmsgunkcmd)
    KVN_RECORD(onmsgwedged)
    KVN_RECORD(onmsgrlymodf)
    KVN_RECORD(onmsghookswt)
    KVN_RECORD(onmsgunwedged)
    KVN_RECORD(onreqyesno)
    KVN_RECORD(onbong)
    KVN_RECORD(oncidcw)
    KVN_RECORD(oncallw)
    KVN_RECORD(ontmark)
    KVN_RECORD(onpktctl)
    KVN_RECORD(onbautdd)
    KVN_RECORD(onedttdd)
    KVN_RECORD(onbhlcvd)
    KVN_RECORD(onstutdt)
    KVN_RECORD(onreorder)
    KVN_RECORD(onv21ch2f)
    KVN_RECORD(oncastone)
    KVN_RECORD(onlostdata)
    KVN_RECORDCMD(onping)
    KVN_RECORDCMD(onqryreg)
    KVN_RECORDCMD(ondialcall)
    KVN_RECORDCMD(onrstrelay)
    KVN_RECORDCMD(onacceptcall)
#undef KVN_RECORD
#undef KVN_RECORDCMD

    // One event straight to dispatch; the names it reached.
    std::vector<std::string> route(lineevecl_t cls, std::uint32_t code, lineop_t op = lop_none) {
        // Cleared first, so the result belongs to this one event. An exception from dispatch
        // passes through to the caller, which is what the range checks below rely on.
        reached.clear();
        // The number, the word and the data are the same for every call; only the class, the code
        // and the operation can decide the route.
        lineevent_t e(cls, code, linecmdi_t(1, 0, op), variant_t());
        dispatch(e);
        return reached;
    }
};

using names = std::vector<std::string>;

// A device for the loops, registered so a handle holds it as it is: its
// worker posts the events the test queues, one a command.
class scriptdev_t : public linedev_t {
public:
    static constexpr typeid_t number = typeid_t(3411);
    // Must return the number that makedevice registers the type under.
    typeid_t getvt() const override { return number; }
    scriptdev_t() = default;
    scriptdev_t(scriptdev_t const &) = default;
    // Halts the worker while this class's executor is still in force, as the worker calls it
    // through the virtual table.
    ~scriptdev_t() noexcept(false) override { haltworker(); }
    using linedev_t::fetchhint;
    using linedev_t::postevent;

protected:
    // Succeeds without posting anything, so the worker's loop goes on after any command.
    bool linedevproc(linecmdi_t const &, variant_t const &) override { return true; }
};

linedev_p makedevice() {
    // The static makes the registration run once, at the first call, however many devices the
    // tests make. The description is never deleted and so lasts until the process ends.
    static auto * described = [] {
        auto * d = new kvntest::registeredof_t<scriptdev_t>(scriptdev_t::number, false, true);
        d->setbases({tid_linedev});
        return d;
    }();
    (void)described;
    return linedev_p(scriptdev_t(), true);
}

// The cast is unchecked: use it only on an application whose device came from makedevice. Without
// a device, getdevptr(false) raises err_nilhdl before the cast is reached.
scriptdev_t & deviceof(lineapp_t & app) { return *static_cast<scriptdev_t *>(app.getdevptr(false)); }

// The order matters: a ping's answer holds the identity word first and the text second.
variant_t values(rvalue_t const & a, rvalue_t const & b) {
    variant_t v;
    v.appendval(a).appendval(b);
    return v;
}

}  // namespace

// ---- routing ------------------------------------------------------------------------------

TEST(LineRouting, EveryDeviceBitReachesItsHandler) {
    recorder_t app;
    struct {
        std::uint32_t bit;
        char const * handler;
    } const cases[] = {
        {0x1, "oneod"},
        {0x2, "onrgba"},
        {0x4, "onsits"},
        {0x8, "onring"},
        {0x10, "onbusy"},
        {0x20, "oncedrb"},
        {0x40, "oncedrr"},
        {0x80, "oncedre"},
        {0x100, "ondtmfb"},
        {0x200, "ondtmfr"},
        {0x400, "ondtmfe"},
        {0x800, "ondring"},
        {0x1000, "onfaxin"},
        {0x2000, "onfaxans"},
        {0x4000, "onsorbxa"},
        {0x8000, "onprehup"},
        {0x10000, "onpreeom"},
        {0x20000, "onlcintr"},
        {0x40000, "onlcpolr"},
        {0x80000, "onrxorun"},
        {0x100000, "ontxurun"},
        {0x200000, "ondatain"},
        {0x400000, "onlponhk"},
        {0x800000, "onxponhk"},
        {0x1000000, "onxpoffhk"},
        {0x2000000, "onlpoffhk"},
        {0x4000000, "ondataans"},
        {0x8000000, "onunknown"},
        {0x10000000, "ondialtone"},
        {0x20000000, "onringback"},
    };
    // Comparing the whole vector shows that the handler was reached and that no other one was. The
    // value 0x18 below joins the bits of ring and busy, and is refused rather than split into two
    // calls.
    for (auto const & c : cases) EXPECT_EQ(names{c.handler}, app.route(lec_device, c.bit)) << c.bit;
    // Never two handlers for one event, and no handler for no bit.
    EXPECT_RAISES(err_range, app.route(lec_device, 0x18));
    EXPECT_RAISES(err_range, app.route(lec_device, 0));
    // The first bit above the last one in the table, 0x20000000.
    EXPECT_RAISES(err_range, app.route(lec_device, 0x40000000));
}

TEST(LineRouting, MessagesRequestsAndExtensionsReachTheirHandlers) {
    recorder_t app;
    // The plain message codes run from 1 to 15, so 0 and 16 are the first values outside at either
    // end.
    EXPECT_EQ(names{"onmsgready"}, app.route(lec_message, 1));
    EXPECT_EQ(names{"onmsgpingok"}, app.route(lec_message, 6));
    EXPECT_EQ(names{"onmsgunwedged"}, app.route(lec_message, 15));
    EXPECT_RAISES(err_range, app.route(lec_message, 0));
    EXPECT_RAISES(err_range, app.route(lec_message, 16));
    // The command messages carry their state to the operation's handler.
    EXPECT_EQ(names{"onqryreg0"}, app.route(lec_message, lme_cmdbeg, lop_queryreg));
    EXPECT_EQ(names{"onping1"}, app.route(lec_message, lme_cmdend, lop_ping));
    EXPECT_EQ(names{"ondialcall2"}, app.route(lec_message, lme_cmdfail, lop_dialcall));
    EXPECT_EQ(names{"onrstrelay3"}, app.route(lec_message, lme_cmdsucc, lop_resetrelay));
    EXPECT_EQ(names{"onacceptcall4"}, app.route(lec_message, lme_cmdcanc, lop_acceptcall));
    // A command message needs a real operation: lop_none and 37, one above the last, both raise.
    EXPECT_RAISES(err_range, app.route(lec_message, lme_cmdsucc, lop_none));
    EXPECT_RAISES(err_range, app.route(lec_message, lme_cmdsucc, lineop_t(37)));

    EXPECT_EQ(names{"onreqyesno"}, app.route(lec_request, 1));
    EXPECT_RAISES(err_range, app.route(lec_request, 0));
    EXPECT_RAISES(err_range, app.route(lec_request, 2));

    // Unlike the device class, this one has a handler for code 0. The other codes are single bits,
    // so 3, which joins 1 and 2, is refused.
    struct {
        std::uint32_t code;
        char const * handler;
    } const ext[] = {{0, "onbong"},       {1, "oncidcw"},     {2, "oncallw"},     {4, "ontmark"},
                     {8, "onpktctl"},     {16, "onbautdd"},   {32, "onedttdd"},   {64, "onbhlcvd"},
                     {128, "onstutdt"},   {256, "onreorder"}, {512, "onv21ch2f"}, {1024, "oncastone"},
                     {2048, "onlostdata"}};
    for (auto const & c : ext) EXPECT_EQ(names{c.handler}, app.route(lec_extension, c.code)) << c.code;
    EXPECT_RAISES(err_range, app.route(lec_extension, 3));
    // An unknown class raises as an unknown code does, even with code 1, which is valid in several
    // classes.
    EXPECT_RAISES(err_range, app.route(lineevecl_t(3), 1));
    EXPECT_RAISES(err_range, app.route(lineevecl_t(5), 1));
}

// ---- facts kept from messages ---------------------------------------------------------------

TEST(LineFacts, IdentityRelayAndHookComeFromTheirMessages) {
    // No device is bound: these facts come from the events alone.
    lineapp_t app;
    auto handle = [&](std::uint32_t code, variant_t const & data) {
        lineevent_t e(lec_message, code, linecmdi_t(), data);
        return app.dispatch(e);
    };
    xword_t const vendor = lid_vendor, chipset = lid_chipset, firmware = lid_firmware, four = 4;
    // A ping's answer without data is accepted and changes nothing.
    EXPECT_TRUE(handle(lme_pingok, variant_t()));
    EXPECT_TRUE(handle(lme_pingok, values(rvalue_t(vendor), rvalue_t(s8("Quorvia")))));
    EXPECT_TRUE(handle(lme_pingok, values(rvalue_t(chipset), rvalue_t(s8("QV-56")))));
    EXPECT_TRUE(handle(lme_pingok, values(rvalue_t(firmware), rvalue_t(s8("1.0")))));
    // An identity word that is none of the three is accepted too, but its text is dropped: the
    // three checks below still find the earlier ones.
    EXPECT_TRUE(handle(lme_pingok, values(rvalue_t(four), rvalue_t(s8("nothing")))));
    // The first element is a string instead of a word, so the handler answers false.
    EXPECT_FALSE(handle(lme_pingok, values(rvalue_t(s8("x")), rvalue_t(s8("y")))));
    EXPECT_TRUE(app.getvendor() == s8("Quorvia"));
    EXPECT_TRUE(app.getchipset() == s8("QV-56"));
    EXPECT_TRUE(app.getfirmware() == s8("1.0"));

    xword_t const mask = 0x400080;
    variant_t one;
    one.appendval(rvalue_t(mask));
    EXPECT_TRUE(handle(lme_rlymodf, one));
    EXPECT_EQ(0x400080u, app.getrelay());
    EXPECT_FALSE(handle(lme_rlymodf, variant_t()));
    // The refused message left the old mask in place.
    EXPECT_EQ(0x400080u, app.getrelay());

    bool1_t const off = true;
    variant_t hook;
    hook.appendval(rvalue_t(off));
    EXPECT_TRUE(handle(lme_hookswt, hook));
    EXPECT_TRUE(app.isoffhook());
    // The list holds a word where the hook state needs a bool1. It is refused, and the state stays
    // off hook.
    EXPECT_FALSE(handle(lme_hookswt, one));
    EXPECT_TRUE(app.isoffhook());
}

TEST(LineFacts, ARequestIsAnsweredNoOnTheHintQueue) {
    lineapp_t unbound;
    lineevent_t ask(lec_request, lre_yesno, linecmdi_t(9, 0, lop_makecall), variant_t());
    // There is no device whose hint queue could take the answer, so the handler fails.
    EXPECT_FALSE(unbound.dispatch(ask));

    lineapp_t app(makedevice());
    ASSERT_TRUE(app.dispatch(ask));
    lineevent_t hint;
    ASSERT_TRUE(deviceof(app).fetchhint(hint, true));
    // The answer bears the identity of the request, so whoever asked can tell which command it
    // belongs to.
    EXPECT_EQ(linecmdi_t(9, 0, lop_makecall), hint.cmd);
    ASSERT_EQ(1u, hint.data.getcount());
    // Starts as true, so the false below must have been read from the hint.
    bool1_t yes = true;
    ASSERT_TRUE(hint.data.getvalueat(0, lvalue_t(yes), true));
    EXPECT_FALSE(yes);
}

TEST(LineFacts, ADeviceIsSharedNeverCopiedAndBoundOnlyWhileStopped) {
    lineapp_t app;
    EXPECT_FALSE(app.hasdevice());
    EXPECT_EQ(nullptr, app.getdevptr(true));
    // The flag says whether a missing device is tolerated: true gives a null pointer, false
    // raises. The pointer and the handle raise different exceptions.
    EXPECT_RAISES(err_nilhdl, app.getdevptr(false));
    EXPECT_RAISES(err_nilread, app.getdevhdl(false));
    linedev_p const device = makedevice();
    app.setdevice(device);
    lineapp_t const copy(app);
    // Copying the application copies the binding only: both refer to the same device object.
    EXPECT_EQ(device.getobjhdl(), copy.getdevhdl(true));
    EXPECT_TRUE(copy == app);
    ASSERT_TRUE(app.startexec());
    // startexec has the worker running, so the binding is fixed until that worker has ended.
    EXPECT_RAISES(err_inuse, app.setdevice(makedevice()));
    ASSERT_TRUE(deviceof(app).control(ctl_stop, false));
    // The stop alone is not enough to wait for; the join makes sure the thread has ended before
    // another device is bound.
    ASSERT_TRUE(deviceof(app).join(patience));
    app.setdevice(makedevice());
    EXPECT_NE(device.getobjhdl(), app.getdevhdl(true));
}

// ---- the loops --------------------------------------------------------------------------------

TEST(LineLoop, ExecuteRunsOnePassWithTheDefaultEnd) {
    recorder_t app(makedevice());
    ASSERT_TRUE(app.execute());
    // The worker started; its first ready message, or an idle step.
    EXPECT_LE(app.reached.size(), 1u);
    while (app.reached.empty()) ASSERT_TRUE(app.execute());
    EXPECT_EQ(names{"onmsgready"}, app.reached);
    // The worker is idle now and posts no second ready without a command, so the next pass finds
    // nothing to handle and still returns true.
    app.reached.clear();
    ASSERT_TRUE(app.execute());
    EXPECT_TRUE(app.reached.empty());
    ASSERT_TRUE(deviceof(app).control(ctl_stop, false));
}

TEST(LineLoop, LoopUntilEndsOnAMatchOfBothMasks) {
    recorder_t app(makedevice());
    // The application holds the device, so the reference stays good for the whole test, provided
    // no other device is bound.
    scriptdev_t & dev = deviceof(app);
    // A period already over: false before anything is fetched.
    dev.postevent(linedev_t::makeevent(lec_device, lde_ring, linecmdi_t()));
    // The ring posted above stays in the queue and is handled by the next call.
    EXPECT_FALSE(app.loopuntil(~0u, ~0u, period_t(0, itv_millisec)));
    EXPECT_TRUE(app.reached.empty());

    // The device class is 0: a device event never ends the loop.
    EXPECT_FALSE(app.loopuntil(~0u, ~0u, period_t(300, itv_millisec)));
    EXPECT_EQ((names{"onring"}), app.reached);

    app.reached.clear();
    dev.postevent(linedev_t::makeevent(lec_extension, lxe_reorder, linecmdi_t()));
    dev.postevent(linedev_t::makeevent(lec_extension, lxe_tmark, linecmdi_t()));
    lineevent_t hit;
    // Both events match the class, but reorder is 256 and tmark is 4, so only the second shares a
    // bit with the code mask. The first is handled and the loop goes on.
    ASSERT_TRUE(app.loopuntil(lec_extension, lxe_tmark, patience, hit));
    EXPECT_EQ(lxe_tmark, hit.code);
    // The event that ends the loop goes to its handler as well, before the call returns.
    EXPECT_EQ((names{"onreorder", "ontmark"}), app.reached);

    dev.postevent(linedev_t::makeevent(lec_request, lre_yesno, linecmdi_t()));
    // Without a period the loop ends only on a match, so the event has to be posted first.
    EXPECT_TRUE(app.loopuntil(lec_request, lre_yesno));
    lineevent_t hint;
    // The default handler ran for the matching request and left its answer on the hint queue.
    EXPECT_TRUE(dev.fetchhint(hint, true));
}
