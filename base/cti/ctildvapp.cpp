// The line application: the event loops, the routing of each event to its
// handler by class and code, and the facts kept from messages.
#include "cti/ctildv.h"

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

using handler_t = bool (lineapp_t::*)(lineevent_t &);
using cmdhandler_t = bool (lineapp_t::*)(lcmdstate_t, lineevent_t &);

// The device-event handlers in their table's order, each with the bit that
// reaches it.
struct devroute_t {
    std::uint32_t bit;
    handler_t handler;
};
constexpr devroute_t devroutes[] = {
    {lde_eod, &lineapp_t::oneod},           {lde_rgba, &lineapp_t::onrgba},
    {lde_ring, &lineapp_t::onring},         {lde_busy, &lineapp_t::onbusy},
    {lde_sits, &lineapp_t::onsits},         {lde_cedrb, &lineapp_t::oncedrb},
    {lde_cedrr, &lineapp_t::oncedrr},       {lde_cedre, &lineapp_t::oncedre},
    {lde_dtmfb, &lineapp_t::ondtmfb},       {lde_dtmfr, &lineapp_t::ondtmfr},
    {lde_dtmfe, &lineapp_t::ondtmfe},       {lde_dring, &lineapp_t::ondring},
    {lde_faxin, &lineapp_t::onfaxin},       {lde_faxans, &lineapp_t::onfaxans},
    {lde_sorbxa, &lineapp_t::onsorbxa},     {lde_prehup, &lineapp_t::onprehup},
    {lde_preeom, &lineapp_t::onpreeom},     {lde_lcintr, &lineapp_t::onlcintr},
    {lde_lcpolr, &lineapp_t::onlcpolr},     {lde_rxorun, &lineapp_t::onrxorun},
    {lde_txurun, &lineapp_t::ontxurun},     {lde_datain, &lineapp_t::ondatain},
    {lde_lponhk, &lineapp_t::onlponhk},     {lde_xponhk, &lineapp_t::onxponhk},
    {lde_xpoffhk, &lineapp_t::onxpoffhk},   {lde_lpoffhk, &lineapp_t::onlpoffhk},
    {lde_dataans, &lineapp_t::ondataans},   {lde_unknown, &lineapp_t::onunknown},
    {lde_dialtone, &lineapp_t::ondialtone}, {lde_ringback, &lineapp_t::onringback},
};

// Message code c reaches entry c - 1.
constexpr handler_t msgroutes[] = {
    &lineapp_t::onmsgready,   &lineapp_t::onmsgcmdbeg,  &lineapp_t::onmsgcmdend,   &lineapp_t::onmsgrdfail,
    &lineapp_t::onmsgwrfail,  &lineapp_t::onmsgpingok,  &lineapp_t::onmsgsyncok,   &lineapp_t::onmsgunkcmd,
    &lineapp_t::onmsgwedged,  &lineapp_t::onmsgcmdfail, &lineapp_t::onmsgcmdsucc,  &lineapp_t::onmsgcmdcanc,
    &lineapp_t::onmsgrlymodf, &lineapp_t::onmsghookswt, &lineapp_t::onmsgunwedged,
};

struct extroute_t {
    std::uint32_t code;
    handler_t handler;
};
constexpr extroute_t extroutes[] = {
    {lxe_bong, &lineapp_t::onbong},         {lxe_cidcw, &lineapp_t::oncidcw},     {lxe_callw, &lineapp_t::oncallw},
    {lxe_tmark, &lineapp_t::ontmark},       {lxe_pktctl, &lineapp_t::onpktctl},   {lxe_bautdd, &lineapp_t::onbautdd},
    {lxe_edttdd, &lineapp_t::onedttdd},     {lxe_bhlcvd, &lineapp_t::onbhlcvd},   {lxe_stutdt, &lineapp_t::onstutdt},
    {lxe_reorder, &lineapp_t::onreorder},   {lxe_v21ch2f, &lineapp_t::onv21ch2f}, {lxe_castone, &lineapp_t::oncastone},
    {lxe_lostdata, &lineapp_t::onlostdata},
};

// Operation n reaches entry n - 1.
constexpr cmdhandler_t cmdroutes[] = {
    &lineapp_t::onping,       &lineapp_t::onsync,      &lineapp_t::onrstrelay,   &lineapp_t::onqryrelay,
    &lineapp_t::onrstevmask,  &lineapp_t::onqryevmask, &lineapp_t::onrstfeature, &lineapp_t::onqryfeature,
    &lineapp_t::onrstperiod,  &lineapp_t::onqryperiod, &lineapp_t::onrstgain,    &lineapp_t::onqrygain,
    &lineapp_t::onrstcodec,   &lineapp_t::onqrycodec,  &lineapp_t::onrstconf,    &lineapp_t::onqryconf,
    &lineapp_t::ondropcall,   &lineapp_t::onhold,      &lineapp_t::onunhold,     &lineapp_t::onpickcall,
    &lineapp_t::onacceptcall, &lineapp_t::onmakecall,  &lineapp_t::oncopyin,     &lineapp_t::oncopyout,
    &lineapp_t::onsendtone,   &lineapp_t::onsendtones, &lineapp_t::onstop,       &lineapp_t::onplay,
    &lineapp_t::onrecord,     &lineapp_t::onselect,    &lineapp_t::onselswap,    &lineapp_t::onseldrop,
    &lineapp_t::onrstreg,     &lineapp_t::onqryreg,    &lineapp_t::onflashcall,  &lineapp_t::ondialcall,
};
static_assert(sizeof cmdroutes / sizeof cmdroutes[0] == lop_count - 1);

}  // namespace

lineapp_t const & lineapp_t::sample() {
    static lineapp_t const s;
    return s;
}

lineapp_t::~lineapp_t() = default;

// A device is one running object that every holder of its handle shares:
// it is never copied on write, whatever the handle's sharing mode.
linedev_t * lineapp_t::getdevptr(bool quiet) {
    if (device_.isnil()) {
        if (quiet) return nullptr;
        KVN_RAISE(err_nilhdl);
    }
    return const_cast<linedev_t *>(device_.getobjhdl(false));
}

linedev_t const * lineapp_t::getdevhdl(bool quiet) const {
    if (device_.isnil() && quiet) return nullptr;
    return device_.getobjhdl(false);
}

void lineapp_t::setdevice(linedev_p const & device) {
    linedev_t const * bound = getdevhdl(true);
    if (bound != nullptr && bound->hasstarted()) KVN_RAISE(err_inuse);
    device_ = device;
}

// ---- the loops ------------------------------------------------------------------------

bool lineapp_t::startexec() {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    if (!device->hasstarted() && !device->control(ctl_start, false)) return false;
    return device->hasstarted();
}

void lineapp_t::doidle() {
    linedev_t * device = getdevptr(true);
    if (device != nullptr) device->awaitevent(period_t(double(idlewaitms), itv_millisec));
}

bool lineapp_t::execute() {
    if (getdevptr(true) == nullptr || !startexec()) return false;
    for (;;) {
        // The device is looked up afresh: a handler may bind another.
        linedev_t * device = getdevptr(true);
        lineevent_t event;
        if (device != nullptr && device->fetchevent(event, true))
            dispatch(event);
        else
            doidle();
        if (endexec()) return true;
    }
}

bool lineapp_t::step(bool nowait, lineevent_t & event) {
    linedev_t * device = getdevptr(true);
    if (device == nullptr || !device->fetchevent(event, nowait)) return false;
    return dispatch(event);
}

bool lineapp_t::step(bool nowait) {
    lineevent_t event;
    return step(nowait, event);
}

namespace {

std::uint64_t nowms() noexcept {
    ucard_t ms = 0;
    system_t::getuptime(ms);
    return ms;
}

bool matches(lineevent_t const & e, std::uint32_t classmask, std::uint32_t codemask) noexcept {
    return (std::uint32_t(e.evclass) & classmask) != 0 && (e.code & codemask) != 0;
}

}  // namespace

bool lineapp_t::loopuntil(std::uint32_t classmask, std::uint32_t codemask) {
    if (getdevptr(true) == nullptr) return false;
    for (;;) {
        linedev_t * device = getdevptr(true);
        lineevent_t event;
        if (device != nullptr && device->fetchevent(event, true)) {
            dispatch(event);
            if (matches(event, classmask, codemask)) return true;
        } else {
            doidle();
        }
    }
}

bool lineapp_t::loopuntil(std::uint32_t classmask, std::uint32_t codemask, period_t const & period) {
    lineevent_t event;
    return loopuntil(classmask, codemask, period, event);
}

bool lineapp_t::loopuntil(std::uint32_t classmask, std::uint32_t codemask, period_t const & period,
                          lineevent_t & event) {
    if (getdevptr(true) == nullptr) return false;
    std::uint64_t const limit = period.getwaitnanos() / 1000000u;
    std::uint64_t const start = nowms();
    for (;;) {
        if (nowms() - start >= limit) return false;
        linedev_t * device = getdevptr(true);
        lineevent_t e;
        if (device != nullptr && device->fetchevent(e, true)) {
            dispatch(e);
            if (matches(e, classmask, codemask)) {
                event = e;
                return true;
            }
        } else {
            doidle();
        }
    }
}

// ---- routing --------------------------------------------------------------------------

bool lineapp_t::dispatch(lineevent_t & event) {
    switch (event.evclass) {
        case lec_device:
            return ondevevent(event);
        case lec_message:
            return onmsgevent(event);
        case lec_request:
            return onreqevent(event);
        case lec_extension:
            return onextevent(event);
    }
    KVN_RAISE(err_range);
}

bool lineapp_t::ondevevent(lineevent_t & event) {
    for (devroute_t const & r : devroutes)
        if (r.bit == event.code) return (this->*r.handler)(event);
    KVN_RAISE(err_range);
}

bool lineapp_t::onmsgevent(lineevent_t & event) {
    if (event.code == 0 || event.code > sizeof msgroutes / sizeof msgroutes[0]) KVN_RAISE(err_range);
    return (this->*msgroutes[event.code - 1])(event);
}

bool lineapp_t::onreqevent(lineevent_t & event) {
    if (event.code != lre_yesno) KVN_RAISE(err_range);
    return onreqyesno(event);
}

bool lineapp_t::onextevent(lineevent_t & event) {
    for (extroute_t const & r : extroutes)
        if (r.code == event.code) return (this->*r.handler)(event);
    KVN_RAISE(err_range);
}

bool lineapp_t::onmsgcmd(lcmdstate_t state, lineevent_t & event) {
    std::uint32_t const op = event.cmd.op;
    if (op == lop_none || op >= lop_count) KVN_RAISE(err_range);
    return (this->*cmdroutes[op - 1])(state, event);
}

// ---- facts kept from messages ---------------------------------------------------------

bool lineapp_t::onmsgpingok(lineevent_t & event) {
    variant_t const & d = event.data;
    if (d.isempty()) return true;
    if (d.getcount() < 2 || d.gettypeof(0) != tid_xword || d.gettypeof(1) != tid_string) return false;
    xword_t id = 0;
    string_t text;
    d.getvalueat(0, lvalue_t(id), false);
    d.getvalueat(1, lvalue_t(text), false);
    switch (std::uint32_t(id)) {
        case lid_vendor:
            vendor_ = text;
            break;
        case lid_chipset:
            chipset_ = text;
            break;
        case lid_firmware:
            firmware_ = text;
            break;
        default:
            break;
    }
    return true;
}

bool lineapp_t::onmsgrlymodf(lineevent_t & event) {
    variant_t const & d = event.data;
    if (d.isempty() || d.gettypeof(0) != tid_xword) return false;
    xword_t mask = 0;
    d.getvalueat(0, lvalue_t(mask), false);
    relay_ = mask;
    return true;
}

bool lineapp_t::onmsghookswt(lineevent_t & event) {
    variant_t const & d = event.data;
    if (d.isempty() || d.gettypeof(0) != tid_bool1) return false;
    bool1_t off = false;
    d.getvalueat(0, lvalue_t(off), false);
    setflags(offhookflag, off);
    return true;
}

bool lineapp_t::onreqyesno(lineevent_t & event) {
    linedev_t * device = getdevptr(true);
    if (device == nullptr) return false;
    bool1_t const no = false;
    variant_t answer;
    answer.appendval(rvalue_t(no));
    event.data = answer;
    return device->posthint(event);
}

}  // namespace kvn
