// The line device: the list formats of commands and events, the public
// operations that build and post numbered commands, the queues and the
// worker loop.
#include "cti/ctildv.h"

#include "adt/containers/adtsdl.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// The parameter is an xword_t, so the element is appended as tid_xword, the type isvalid demands
// at positions 1 and 2 of a command.
rvalue_t xw(xword_t const & v) { return rvalue_t(v); }

// The arguments of a command, one value after the other.
struct args_t {
    // Elements stand in the order of the chained calls, so each chain below fixes the layout an
    // executor must read: sync(5, 200) gives [xword_t 5, xword_t 200]. Changing a chain means
    // changing the executors that read it.
    variant_t list;
    args_t & word(std::uint32_t v) {
        // The plain integer becomes an xword_t first, because the element's type comes from the
        // value wrapped. card() differs from this only in keeping ucard_t.
        xword_t const w = v;
        list.appendval(rvalue_t(w));
        return *this;
    }
    args_t & flag(bool v) {
        bool1_t const b = v;
        list.appendval(rvalue_t(b));
        return *this;
    }
    args_t & card(ucard_t v) {
        list.appendval(rvalue_t(v));
        return *this;
    }
    args_t & value(rvalue_t const & v) {
        list.appendval(v);
        return *this;
    }
};

}  // namespace

// ---- the list formats ------------------------------------------------------------

variant_t linedev_t::makecommand(ucard_t number, lineop_t op, std::uint32_t word, variant_t const & args) {
    variant_t list;
    xword_t const o = std::uint32_t(op), w = word;
    // The arguments go in as one nested variant_t, so the list has four elements however many
    // arguments there are. A ping for lid_chipset numbered 7 is [7, 1, 0, [2]].
    list.appendval(rvalue_t(number)).appendval(xw(o)).appendval(xw(w)).appendval(rvalue_t(args));
    return list;
}

// Reads by position without testing the shape, which is why postcommand runs isvalid before a list
// can reach the worker.
ucard_t linedev_t::parsecommand(variant_t const & command, lineop_t & op, std::uint32_t & word, variant_t & args) {
    xword_t o = 0, w = 0;
    ucard_t number = 0;
    command.getvalueat(1, lvalue_t(o), false);
    command.getvalueat(0, lvalue_t(number), false);
    command.getvalueat(2, lvalue_t(w), false);
    command.getvalueat(3, lvalue_t(args), false);
    // The caller's op and word are written only after all four reads, so a read that raises leaves
    // both unchanged.
    op = lineop_t(std::uint32_t(o));
    word = w;
    return number;
}

// Tests only the outer shape: further elements are allowed, and the word and the contents of the
// arguments are not examined. number is written only when the answer is true.
bool linedev_t::isvalid(variant_t const & command, ucard_t & number) {
    // The count comes first so that the tests below look only at positions that exist.
    if (command.getcount() < 4) return false;
    if (command.gettypeof(0) != tid_ucard || command.gettypeof(1) != tid_xword || command.gettypeof(2) != tid_xword ||
        command.gettypeof(3) != tid_variant)
        return false;
    xword_t op = 0;
    command.getvalueat(1, lvalue_t(op), false);
    // lop_count is 37, so 36 (lop_dialcall) passes and 37 is refused; 0 (lop_none) passes too.
    if (std::uint32_t(op) >= lop_count) return false;
    command.getvalueat(0, lvalue_t(number), false);
    return true;
}

lineevent_t linedev_t::makeevent(lineevecl_t cls, std::uint32_t code, linecmdi_t const & id) {
    return lineevent_t(cls, code, id, variant_t());
}

lineevent_t linedev_t::makeevent(lineevecl_t cls, std::uint32_t code, linecmdi_t const & id, variant_t const & data) {
    return lineevent_t(cls, code, id, data);
}

// The inverse of vnt2eve; the two must agree on every position. An lme_cmdbeg without data for
// ping number 7 becomes [2, empty, 7, 0, 1, 1].
bool linedev_t::eve2vnt(lineevent_t const & event, variant_t & list) {
    variant_t head;
    xword_t const code = event.code, word = event.cmd.param;
    head.appendval(xw(code)).appendval(rvalue_t(event.data)).appendval(rvalue_t(event.cmd.cmdno)).appendval(xw(word));
    // Assigning the freshly built head drops whatever list held before, so a caller may reuse one
    // list for several events.
    list = head;
    xword_t const op = std::uint32_t(event.cmd.op), cls = std::uint32_t(event.evclass);
    list.appendval(xw(op)).appendval(xw(cls));
    return true;
}

// The answer is true whenever the reads succeed; operation and class are cast as they come,
// without a range test.
bool linedev_t::vnt2eve(variant_t const & list, lineevent_t & event) {
    xword_t code = 0, word = 0, op = 0, cls = 0;
    ucard_t number = 0;
    variant_t data;
    list.getvalueat(0, lvalue_t(code), false);
    list.getvalueat(1, lvalue_t(data), false);
    list.getvalueat(2, lvalue_t(number), false);
    list.getvalueat(3, lvalue_t(word), false);
    list.getvalueat(4, lvalue_t(op), false);
    list.getvalueat(5, lvalue_t(cls), false);
    // The event is changed only from here on, after all six reads, so a list that raises leaves it
    // as it was.
    event.code = code;
    event.data = data;
    event.cmd = linecmdi_t(number, word, lineop_t(std::uint32_t(op)));
    event.evclass = lineevecl_t(std::uint32_t(cls));
    return true;
}

// ---- construction ----------------------------------------------------------------

linedev_t const & linedev_t::sample() {
    // Built on the first call and shared by all callers; the constructor starts no worker.
    static linedev_t const s;
    return s;
}

linedev_t::linedev_t() : linedev_t(0, 0) {}

linedev_t::linedev_t(std::uint32_t stacksize, std::uint32_t lineno) : devpump_t(stacksize, lineno) {}

linedev_t::linedev_t(linedev_t const & other) = default;

linedev_t & linedev_t::operator=(linedev_t const & other) = default;

// A subclass's members are already destroyed when this body runs, and virtual calls then reach the
// versions of this class. A subclass whose executors use its own members has to halt the worker in
// its own destructor. noexcept(false) lets an error raised while halting get out.
linedev_t::~linedev_t() noexcept(false) { haltworker(); }

// ---- numbering and replies --------------------------------------------------------

variant_t linedev_t::makecommand(lineop_t op, std::uint32_t word, variant_t const & args) {
    // Each call uses up a number, even if the list is never posted.
    return makecommand(getnextcmdno(), op, word, args);
}

bool linedev_t::makereply(lineop_t op, std::uint32_t word, variant_t const & args, lvalue_t const & result) {
    // linedevcap is asked first, on the caller's thread and not the worker's, so an override must
    // not rely on state that only the worker may touch. The list is built only when replyto calls
    // the lambda with a number; the lambda holds references to this call's parameters and must not
    // outlive it.
    return replyto(linedevcap(op, word), result, [&](ucard_t number) { return makecommand(number, op, word, args); });
}

// ---- the commands -------------------------------------------------------------------

bool linedev_t::ping(lineident_t id, lvalue_t const & result) {
    return makereply(lop_ping, 0, args_t().word(id).list, result);
}
bool linedev_t::sync(std::uint32_t echo, std::uint32_t delayms, lvalue_t const & result) {
    return makereply(lop_sync, 0, args_t().word(echo).word(delayms).list, result);
}
bool linedev_t::resetrelay(std::uint32_t mask, lvalue_t const & result) {
    return makereply(lop_resetrelay, 0, args_t().word(mask).list, result);
}
// With no parameters, an empty variant_t still fills position 3, since a command needs its four
// elements.
bool linedev_t::queryrelay(lvalue_t const & result) { return makereply(lop_queryrelay, 0, variant_t(), result); }
bool linedev_t::resetevmask(std::uint32_t mask, lvalue_t const & result) {
    return makereply(lop_resetevmask, 0, args_t().word(mask).list, result);
}
bool linedev_t::queryevmask(lvalue_t const & result) { return makereply(lop_queryevmask, 0, variant_t(), result); }
bool linedev_t::resetfeature(linefeature_t feature, bool on, lvalue_t const & result) {
    return makereply(lop_resetfeature, 0, args_t().word(feature).flag(on).list, result);
}
bool linedev_t::queryfeature(linefeature_t feature, lvalue_t const & result) {
    return makereply(lop_queryfeature, 0, args_t().word(feature).list, result);
}
bool linedev_t::resetperiod(lineperiod_t period, std::uint32_t value, lvalue_t const & result) {
    return makereply(lop_resetperiod, 0, args_t().word(period).word(value).list, result);
}
bool linedev_t::queryperiod(lineperiod_t period, lvalue_t const & result) {
    return makereply(lop_queryperiod, 0, args_t().word(period).list, result);
}
// value is passed on unscaled next to the percent flag, so the executor has to read both to know
// what the number means.
bool linedev_t::resetgain(linevol_t gain, std::uint32_t value, bool percent, lvalue_t const & result) {
    return makereply(lop_resetgain, 0, args_t().word(gain).word(value).flag(percent).list, result);
}
bool linedev_t::querygain(linevol_t gain, lvalue_t const & result) {
    return makereply(lop_querygain, 0, args_t().word(gain).list, result);
}
bool linedev_t::resetcodec(linecodec_t codec, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3,
                           lvalue_t const & result) {
    return makereply(lop_resetcodec, 0, args_t().word(codec).word(p1).word(p2).word(p3).list, result);
}
bool linedev_t::querycodec(lvalue_t const & result) { return makereply(lop_querycodec, 0, variant_t(), result); }
bool linedev_t::resetconf(lineconf_t conf, std::uint32_t a, std::uint32_t b, lvalue_t const & result) {
    return makereply(lop_resetconf, 0, args_t().word(conf).word(a).word(b).list, result);
}
bool linedev_t::queryconf(lineconf_t conf, lvalue_t const & result) {
    return makereply(lop_queryconf, 0, args_t().word(conf).list, result);
}
bool linedev_t::dropcall(lvalue_t const & result) { return makereply(lop_dropcall, 0, variant_t(), result); }
bool linedev_t::hold(std::uint32_t mask, lvalue_t const & result) {
    return makereply(lop_hold, 0, args_t().word(mask).list, result);
}
// Carries a bool1_t where hold carries an xword_t mask, so the two executors cannot share one way
// of reading the arguments.
bool linedev_t::unhold(bool all, lvalue_t const & result) {
    return makereply(lop_unhold, 0, args_t().flag(all).list, result);
}
bool linedev_t::pickcall(std::uint32_t mask, lvalue_t const & result) {
    return makereply(lop_pickcall, 0, args_t().word(mask).list, result);
}
bool linedev_t::acceptcall(std::uint32_t mask, lvalue_t const & result) {
    return makereply(lop_acceptcall, 0, args_t().word(mask).list, result);
}
// The layout is [dialmask, callmask, flags, number]: three xword_t and then the string.
bool linedev_t::makecall(std::uint32_t dialmask, std::uint32_t callmask, std::uint32_t flags, string_t const & number,
                         lvalue_t const & result) {
    return makereply(lop_makecall, 0, args_t().word(dialmask).word(callmask).word(flags).value(number).list, result);
}
bool linedev_t::copyin(std::uint32_t count, lvalue_t const & result) {
    return makereply(lop_copyin, 0, args_t().word(count).list, result);
}
bool linedev_t::copyout(string_t const & data, lvalue_t const & result) {
    return makereply(lop_copyout, 0, args_t().value(data).list, result);
}
bool linedev_t::sendtone(tone_t const & tone, lvalue_t const & result) {
    return makereply(lop_sendtone, 0, args_t().value(tone).list, result);
}
// The whole list is a single argument, [dlist_t], not one argument per tone.
bool linedev_t::sendtones(dlist_t const & tones, lvalue_t const & result) {
    return makereply(lop_sendtones, 0, args_t().value(tones).list, result);
}
// An ordinary queued command, unrelated to the inherited pump_t::stop: workerloop fetches it only
// after the linedevproc call in progress has returned.
bool linedev_t::stop(bool abort, lvalue_t const & result) {
    return makereply(lop_stop, 0, args_t().flag(abort).list, result);
}
bool linedev_t::play(lvalue_t const & result) { return makereply(lop_play, 0, variant_t(), result); }
bool linedev_t::record(lvalue_t const & result) { return makereply(lop_record, 0, variant_t(), result); }
// The call goes in as ucard_t, as in selswap and seldrop, so an executor must read it with that
// type and not as an xword_t.
bool linedev_t::select(ucard_t const & call, lvalue_t const & result) {
    return makereply(lop_select, 0, args_t().card(call).list, result);
}
bool linedev_t::selswap(ucard_t const & call, lvalue_t const & result) {
    return makereply(lop_selswap, 0, args_t().card(call).list, result);
}
bool linedev_t::seldrop(ucard_t const & call, lvalue_t const & result) {
    return makereply(lop_seldrop, 0, args_t().card(call).list, result);
}
bool linedev_t::resetreg(std::uint32_t reg, std::uint32_t value, lvalue_t const & result) {
    return makereply(lop_resetreg, 0, args_t().word(reg).word(value).list, result);
}
bool linedev_t::queryreg(std::uint32_t reg, lvalue_t const & result) {
    return makereply(lop_queryreg, 0, args_t().word(reg).list, result);
}
bool linedev_t::flashcall(std::uint32_t time, lvalue_t const & result) {
    return makereply(lop_flashcall, 0, args_t().word(time).list, result);
}
// Same argument layout as makecall; only the operation differs, 36 instead of 22.
bool linedev_t::dialcall(std::uint32_t dialmask, std::uint32_t callmask, std::uint32_t flags, string_t const & number,
                         lvalue_t const & result) {
    return makereply(lop_dialcall, 0, args_t().word(dialmask).word(callmask).word(flags).value(number).list, result);
}

// ---- the queues ------------------------------------------------------------------------

bool linedev_t::postcommand(variant_t const & command, ucard_t & number) {
    ucard_t n = 0;
    // The check runs on the poster's thread, so a malformed list is refused here instead of
    // raising in the worker's parsecommand.
    if (!isvalid(command, n)) return false;
    if (!postcmdnochk(command)) return false;
    // Set only once the command is queued. It is the number already in the list, so posting the
    // same list twice gives the same number twice.
    number = n;
    return true;
}

bool linedev_t::posthint(lineevent_t const & hint) {
    // The class alone is tested; the code and the data of the answer pass unchecked.
    if (hint.evclass != lec_request) return false;
    variant_t list;
    eve2vnt(hint, list);
    return posthintlist(list);
}

bool linedev_t::postevent(lineevent_t const & event) {
    variant_t list;
    eve2vnt(event, list);
    return posteventlist(list);
}

bool linedev_t::fetchevent(lineevent_t & event, bool nowait) {
    variant_t list;
    // When nothing was fetched the conversion is skipped and event keeps its old value.
    return fetcheventlist(list, nowait) && vnt2eve(list, event);
}

bool linedev_t::fetchhint(lineevent_t & hint, bool nowait) {
    variant_t list;
    return fetchhintlist(list, nowait) && vnt2eve(list, hint);
}

bool linedev_t::fetchhint(lineevent_t & hint, period_t const & limit) {
    variant_t list;
    return fetchhintlist(list, limit) && vnt2eve(list, hint);
}

// ---- the device's slots -----------------------------------------------------------------

bool linedev_t::probe(linedev_p &) const { return false; }

bool linedev_t::linedevcap(lineop_t, std::uint32_t) { return true; }

// With this default the first command ends the worker: lme_cmdbeg is posted, then runcommand
// answers false.
bool linedev_t::linedevproc(linecmdi_t const &, variant_t const &) { return false; }

bool linedev_t::linewaitproc(period_t const & period) { return awaitwork(period); }

// ---- the worker --------------------------------------------------------------------------

bool linedev_t::runcommand(variant_t const & command, linecmdi_t & current) {
    lineop_t op = lop_none;
    std::uint32_t word = 0;
    variant_t args;
    ucard_t const number = parsecommand(command, op, word, args);
    // Set before anything is posted, because both messages carry it and workerloop names it again
    // in the next lme_ready.
    current = linecmdi_t(number, word, op);
    // Posted before the executor runs, so the begin message precedes any event the executor posts
    // for this command.
    if (!postevent(makeevent(lec_message, lme_cmdbeg, current))) return false;
    // A false here ends the loop without an lme_cmdend. That message in turn says only that the
    // executor returned true; success or failure of the command are separate messages.
    if (!linedevproc(current, args)) return false;
    return postevent(makeevent(lec_message, lme_cmdend, current));
}

void linedev_t::workerloop() {
    linecmdi_t current;
    // Starts true, so a worker that finds no command at first reports lme_ready with a zero
    // identity.
    bool ready = true;
    // Read once, so a later change of the timeout does not reach a loop already running.
    period_t const wait = getitimeo();
    while (loopstart()) {
        // Runs on every turn, so also between two commands that are already queued, not only when
        // the queue is empty.
        if (!lineidleproc()) break;
        variant_t command;
        // Fetches without waiting, so that an empty queue can be reported before the worker goes
        // to sleep.
        if (!fetchcommand(command, true)) {
            if (ready && !postevent(makeevent(lec_message, lme_ready, current))) break;
            if (!linewaitproc(wait)) break;
            // Keeps lme_ready to one per idle stretch, however often the wait times out. With
            // commands 1 and 2 queued the messages are begin 1, end 1, begin 2, end 2, one ready
            // naming 2, then none until another command arrives.
            ready = false;
            // The end of a wait does not prove that a command came, so the turn starts over with
            // the loop's tests and a new fetch.
            continue;
        }
        ready = true;
        if (!runcommand(command, current)) break;
    }
}

}  // namespace kvn
