// The phone line's construction, its dialling settings, the port scan and
// the process-wide port claims, stepping and polling, the handlers of ready,
// yes/no requests and gain changes, the worker controls, the demonstration
// phones, the line's name and volumes, and its type descriptors.
#include "pholin.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "adt/containers/adtset.h"
#include "adt/system/adtlck.h"
#include "cti/ctimod.h"
#include "dbadbs.h"
#include "dbalog.h"
#include "net/netcgi.h"
#include "registry/adtgen.h"

using namespace kvn;

char const * vocraversion() { return ledraversion(); }

namespace {

string_t text8(char const * s) { return strhdl_t::init(s, 1, 0); }

// The ports claimed in this process, shared by every line. The set is sized
// by the line that first claims or releases a port and keeps that size.
struct portclaims_t {
    mutex_t lock;
    std::unique_ptr<bitset_t> ports;
    std::uint32_t size = 0;
};

portclaims_t & portclaims() {
    static portclaims_t claims;
    return claims;
}

// The demonstration rotation, shared by the lines of every thread.
std::atomic<std::uint32_t> democounter{0};

// Unlocks the port claims on every way out of devicectl.
class claimlock_t {
public:
    explicit claimlock_t(mutex_t & m) noexcept : m_(m), held_(m.awaitlock()) {}
    ~claimlock_t() {
        if (held_) m_.unlock();
    }
    claimlock_t(claimlock_t const &) = delete;
    claimlock_t & operator=(claimlock_t const &) = delete;
    bool held() const noexcept { return held_; }

private:
    mutex_t & m_;
    bool held_;
};

vmodem_t * asmodem(linedev_t * device) noexcept { return dynamic_cast<vmodem_t *>(device); }

}  // namespace

// ---- construction ---------------------------------------------------------------------

pholin_t const & pholin_t::sample() {
    static pholin_t const s;
    return s;
}

pholin_t::pholin_t() { initialize(); }
pholin_t::pholin_t(pholin_t const & other) = default;
pholin_t & pholin_t::operator=(pholin_t const & other) = default;
pholin_t::~pholin_t() = default;

void pholin_t::initialize() {
    volume.held = false;
    volume.rxgain = volume.txgain = volume.micgain = volume.spkgain = 0;
    linestate.hoverelay = callrelay;
    linestate.usearea = true;
    linestate.ttydevno = noport;
    linestate.nolongd = false;
    linestate.nolocal = false;
    linestate.lcadata.xchg = strstr_t();
    linestate.lcadata.lcamap.removeall();
}

// ---- settings -------------------------------------------------------------------------

bool pholin_t::setenv(lcadata_t const & lca, cgienv_t const & form, bool scan) {
    linestate.hoverelay = callrelay;
    linestate.lcadata = lca;
    linestate.ttydevno = noport;

    linestate.glprefix = form.getvalueof(text8("glprefix"));
    linestate.glpostfix = form.getvalueof(text8("glpostfix"));
    linestate.ldprefix = form.getvalueof(text8("ldprefix"));
    linestate.ldpostfix = form.getvalueof(text8("ldpostfix"));
    // Presence alone counts for the four switches: a checked box may come
    // with an empty value.
    linestate.usearea = form.hasname(text8("usearea"));
    linestate.nolongd = !form.hasname(text8("dlongd"));
    linestate.nolocal = !form.hasname(text8("dlocal"));
    usebuddy = form.hasname(text8("usebuddy"));
    pincode = form.getvalueof(text8("pincode"));
    accessno = form.getvalueof(text8("accessno"));

    scandevice(scan, linestate.ttydevno);
    return true;
}

void pholin_t::setdevinfo(std::uint32_t count, vector_t const & phones) {
    demophones = phones;
    devcount = count;
}

// ---- the port scan and the port claims ------------------------------------------------

void pholin_t::scandevice(bool scan, std::uint32_t & port) {
    port = noport;
    for (std::uint32_t i = 0; scan && i < devcount; ++i) {
        // Claimed by another line of this process.
        if (!devicectl(pco_claim, i)) continue;
        linedev_p found;
        {
            // Starting the worker opens the port and initialises the modem;
            // the probe then names the device for what the modem said.
            vmodem_t modem(0, i);
            prepmodem(modem);
            if (modem.control(ctl_start, false)) port = i;
            modem.control(ctl_stop, false);
            modem.join();
            if (port != noport && !(modem.probe(found) && found.isnotnil())) port = noport;
        }
        if (port != noport) {
            setdevice(found);
            linedev_t * device = getdevptr(false);
            if (vmodem_t * bound = asmodem(device)) prepmodem(*bound);
            device->control(ctl_start, false);
            for (linevol_t gain : {lvo_microphone, lvo_output, lvo_transmit, lvo_receive})
                device->resetgain(gain, 100, true, lvalue_t(lastcmdno));
            polldev(scanpollsecs);
            break;
        }
        devicectl(pco_release, i);
    }
    setflags(plf_scanned, true);
    setflags(plf_supdev, port != noport);
}

bool pholin_t::devicectl(std::uint32_t op, std::uint32_t port) {
    portclaims_t & claims = portclaims();
    claimlock_t const guard(claims.lock);
    if (!guard.held()) return false;
    if (op != pco_claim && op != pco_release) return false;
    if (!claims.ports) {
        // A set of no ports still needs a universe; size says none is in it.
        claims.ports = std::make_unique<bitset_t>(devcount == 0 ? 0 : devcount - 1);
        claims.size = devcount;
    }
    if (port >= claims.size) return false;
    bool const member = claims.ports->hasmember(port);
    if (op == pco_claim) return !member && claims.ports->include(port);
    return member && claims.ports->exclude(port);
}

// ---- stepping -------------------------------------------------------------------------

void pholin_t::dostep(bool nowait) {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return;
    lineevent_t event;
    bool const got = device->fetchevent(event, nowait);
    setflags(plf_idle, !got);
    if (got) dispatch(event);
}

void pholin_t::polldev(std::uint32_t seconds) {
    using clock = std::chrono::steady_clock;
    clock::time_point const end = clock::now() + std::chrono::seconds(seconds);
    dostep(true);
    while (!isready()) {
        // Without a device nothing can make the line ready.
        linedev_t * device = getdevptr(true);
        if (device == nullptr) break;
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) break;
        // Nothing was queued at the last step: wait for the next event
        // rather than ask again at once.
        if (getflags(plf_idle)) device->awaitevent(period_t(double(left), itv_millisec));
        dostep(true);
    }
}

bool pholin_t::dispatch(lineevent_t & event) {
    if (event.cmd.cmdno <= basecmdno) return true;
    return lineapp_t::dispatch(event);
}

bool pholin_t::onmsgcmd(lcmdstate_t state, lineevent_t & event) {
    if (event.cmd.cmdno <= basecmdno) return true;
    return lineapp_t::onmsgcmd(state, event);
}

void pholin_t::doreset() {
    if (linedev_t * device = getdevptr(true)) {
        device->draincommands();
        device->drainevents();
        device->drainhints();
    }
    setflags(plf_lowbits, false);
}

// ---- the handlers of this file ----------------------------------------------------------

bool pholin_t::onmsgready(lineevent_t & event) {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    if (!getflags(plf_identified)) {
        setflags(plf_identified, true);
        for (lineident_t id : {lid_none, lid_vendor, lid_firmware, lid_chipset}) device->ping(id, lvalue_t(lastcmdno));
        // The device answers the queries and reports ready again; that
        // message, handled within this poll, finds the line identified.
        identcmdno = lastcmdno;
        polldev(scanpollsecs);
        identcmdno = 0;
    } else if (event.cmd.cmdno < identcmdno) {
        // A ready the device posted before it ran the last query: the
        // answers are still to come, so the poll goes on.
        return true;
    }
    setflags(plf_ready, true);
    return true;
}

bool pholin_t::onreqyesno(lineevent_t & event) {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return true;
    if (event.cmd.op != lop_makecall && event.cmd.op != lop_dialcall) return true;
    bool1_t const yes = true;
    variant_t answer;
    answer.appendval(rvalue_t(yes));
    event.data = answer;
    device->posthint(event);
    return true;
}

bool pholin_t::onrstgain(lcmdstate_t state, lineevent_t & event) {
    if (state != lcs_success) return true;
    variant_t const & d = event.data;
    if (d.getcount() < 2 || d.gettypeof(0) != tid_xword || d.gettypeof(1) != tid_xword) return true;
    xword_t selector = 0, value = 0;
    d.getvalueat(0, lvalue_t(selector), false);
    d.getvalueat(1, lvalue_t(value), false);
    switch (std::uint32_t(selector)) {
        case lvo_microphone:
            volume.micgain = std::uint32_t(value);
            break;
        case lvo_output:
            volume.spkgain = std::uint32_t(value);
            break;
        case lvo_transmit:
            volume.txgain = std::uint32_t(value);
            break;
        case lvo_receive:
            volume.rxgain = std::uint32_t(value);
            break;
        default:
            break;
    }
    return true;
}

// ---- the worker -----------------------------------------------------------------------

bool pholin_t::startphone() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    setflags(plf_paused, false);
    return device->control(ctl_start, false);
}

bool pholin_t::restartphone() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    setflags(plf_paused, false);
    return device->control(ctl_restart, false);
}

bool pholin_t::stopphone() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    setflags(plf_paused, false);
    if (!device->control(ctl_stop, false)) return false;
    device->join();
    return true;
}

bool pholin_t::pausephone() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    device->dropcall(lvalue_t(lastcmdno));
    setflags(plf_paused, true);
    return true;
}

bool pholin_t::resumephone() {
    setflags(plf_paused, false);
    return true;
}

bool pholin_t::powerdown() {
    stopphone();
    if (linestate.ttydevno != noport && devicectl(pco_release, linestate.ttydevno)) linestate.ttydevno = noport;
    return true;
}

// ---- demonstration phones -------------------------------------------------------------

string_t pholin_t::getdemophone() const {
    std::uint32_t const n = demophones.getcount();
    if (n == 0) return string_t();
    // One step of the shared rotation, taken whole even when lines on
    // several threads take numbers at the same moment.
    std::uint32_t seen = democounter.load();
    std::uint32_t next = 0;
    do {
        next = (seen + 1) % n;
    } while (!democounter.compare_exchange_weak(seen, next));
    string_t number;
    demophones.geteltat(demophones.getlbound() + next, lvalue_t(number), true);
    return number;
}

// ---- what the line reports ------------------------------------------------------------

std::uint32_t pholin_t::getrelaymask(std::uint32_t n) noexcept { return n <= 16 ? vmodem_t::vls2rly(n) : 0; }

telvol_t pholin_t::getvolume() const {
    telvol_t v = volume;
    v.held = holdrelay != 0 && getrelay() == holdrelay;
    return v;
}

string_t pholin_t::getdevname() const {
    if (linestate.ttydevno == noport) return text8("NO LINE");
    std::string const port = std::to_string(std::int32_t(linestate.ttydevno));
    string_t name = text8("LINE #");
    name += strhdl_t::init(port.c_str(), 1, 0);
    string_t const bar = text8(" | ");
    name += bar;
    name += getchipset();
    name += bar;
    name += getfirmware();
    name += bar;
    name += getvendor();
    return name;
}

// ---- type descriptors -----------------------------------------------------------------

namespace {

// Registered when the library is loaded, value descriptor first, and
// revoked when it is unloaded; a registration that fails is logged and
// leaves the library without them.
typeset_t<typepair_t<pholin_t, lineapp_t>> const vocradescs([] {
    writelog(log_error, strhdl_t::init("pholin", 1, 0),
             strhdl_t::init("the phone line's types are not registered", 1, 0));
});

}  // namespace
