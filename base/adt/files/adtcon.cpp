// The console device: the complete console, fetching and posting events,
// the pump and the press waits, the caret and size controls and the copies
// of canvases onto the screen.
#include "adt/files/adtcon.h"

#include <chrono>
#include <cstring>

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtcdv.h"
#include "adt/files/adtcvs.h"
#include "adt/files/adtkbd.h"
#include "adt/files/adtvdu.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "adt/types/adterr.h"

namespace kvn {

namespace {

constexpr std::uint32_t eventsize = 80;
constexpr std::uint32_t cellsize = 8;

// A clock started when a timed wait begins. It runs on the monotonic clock,
// so a change of the wall clock neither ends a wait early nor stretches it.
class deadline_t {
public:
    explicit deadline_t(period_t const * period)
        : timed_(period != nullptr),
          limit_(period ? period->getmillisec() : 0),
          start_(std::chrono::steady_clock::now()) {}
    bool over() const {
        if (!timed_) return false;
        auto const spent = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() >= std::int64_t(limit_);
    }

private:
    bool timed_;
    std::uint64_t limit_;
    std::chrono::steady_clock::time_point start_;
};

bool isconsole(cinevent_t const & e) noexcept { return e.getsource() == cis_device; }

}  // namespace

conio_t const & conio_t::sample() {
    static conio_t const shared;
    return shared;
}

conio_t::conio_t() = default;

conio_t::conio_t(streak_p const & in, streak_p const & out) : cin_(in), cout_(out) {}

conio_t::conio_t(std::uint32_t rows, std::uint32_t columns, std::uint32_t size1, std::uint32_t size2,
                 std::uint32_t access, std::uint32_t share, string_t const & title) {
    terminal_p const keys(kbdterm_t(), false);
    terminal_p const screen(vduterm_t(rows, columns, title), false);
    streak_p in(streak_t(keys, eventsize, size1), false);
    streak_p out(streak_t(screen, cellsize, size2), false);
    out->setioflags(filer_t::iof_trash, true);
    if (!out->createopen(access, share)) return;
    if (!in->open(access, share)) {
        out->close();
        return;
    }
    cin_ = in;
    cout_ = out;
}

conio_t::conio_t(conio_t const & other) = default;

conio_t & conio_t::operator=(conio_t const & other) = default;

conio_t::~conio_t() = default;

bool conio_t::isopened() const { return hascin() && hascout() && cin_->isopened() && cout_->isopened(); }

void conio_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

bias_t conio_t::comparewith(conio_t const & other) const {
    bias_t const b = cin_.comparewith(other.cin_);
    return b.eq() ? cout_.comparewith(other.cout_) : b;
}

// ---- loop hooks ----

void conio_t::idleloop() {
    condriver_t & d = condriver_t::get();
    if (d.getusecount() != 0)
        d.waitinput(idlewaitms * 1000000u);
    else
        thread_t::yieldcurrent();
}

bool conio_t::endloop(std::uint32_t &) { return true; }

bool conio_t::startloop(std::uint32_t &) { return false; }

bool conio_t::transform(cinevent_t &) { return true; }

bool conio_t::dispatch(cinevent_t &, union_t &) { return true; }

// ---- caret and size ----

bool conio_t::getcaret(std::uint32_t & row, std::uint32_t & column, bool & small, bool & visible) {
    if (!hascout()) return false;
    try {
        variant_t v;
        if (!cout_->ioctlget(vdu_caret, lvalue_t(v))) return false;
        xword_t r(0u);
        xword_t c(0u);
        bool1_t s = false;
        bool1_t vis = false;
        if (!v.getvalueat(0, lvalue_t(r), true) || !v.getvalueat(1, lvalue_t(c), true) ||
            !v.getvalueat(2, lvalue_t(s), true) || !v.getvalueat(3, lvalue_t(vis), true))
            return false;
        row = std::uint32_t(r);
        column = std::uint32_t(c);
        small = s;
        visible = vis;
        return true;
    } catch (error_t const &) {
        return false;
    }
}

bool conio_t::setcaret(std::uint32_t row, std::uint32_t column, bool small, bool visible) {
    if (!hascout()) return false;
    variant_t v;
    xword_t const r(row);
    xword_t const c(column);
    bool1_t const s = small;
    bool1_t const vis = visible;
    v.appendval(rvalue_t(r)).appendval(rvalue_t(c)).appendval(rvalue_t(s)).appendval(rvalue_t(vis));
    return cout_->ioctlset(vdu_caret, rvalue_t(v));
}

std::uint32_t conio_t::tellnrows() {
    xword_t n(0u);
    if (!hascout() || !cout_->ioctlget(vdu_height, lvalue_t(n))) return 0;
    return std::uint32_t(n);
}

std::uint32_t conio_t::tellncols() {
    xword_t n(0u);
    if (!hascout() || !cout_->ioctlget(vdu_width, lvalue_t(n))) return 0;
    return std::uint32_t(n);
}

std::uint32_t conio_t::tellcell(std::uint32_t page, std::uint32_t row, std::uint32_t column) {
    return (tellnrows() * page + row) * tellncols() + column;
}

std::uint32_t conio_t::tellpage(std::uint32_t cell, std::uint32_t & row, std::uint32_t & column) {
    std::uint32_t const rows = tellnrows();
    std::uint32_t const cols = tellncols();
    if (rows == 0 || cols == 0) {
        row = column = 0;
        return 0;
    }
    std::uint32_t const rest = cell % (rows * cols);
    row = rest / cols;
    column = rest % cols;
    return cell / (rows * cols);
}

bool conio_t::seekset(std::uint32_t cell) { return hascout() && cout_->fseek(cell); }

bool conio_t::seekset(std::uint32_t page, std::uint32_t row, std::uint32_t column) {
    return seekset(tellcell(page, row, column));
}

bool conio_t::seekget(std::uint32_t & cell) {
    if (!hascout()) return false;
    ucard_t const at = cout_->getfinger().getpos() / cellsize;
    if (at > 0xFFFFFFFFull) return false;
    cell = std::uint32_t(at);
    return true;
}

bool conio_t::seekget(std::uint32_t & page, std::uint32_t & row, std::uint32_t & column) {
    std::uint32_t cell = 0;
    if (!seekget(cell)) return false;
    page = tellpage(cell, row, column);
    return true;
}

bool conio_t::paint() { return hascout() && cout_->flush(true); }

// ---- input ----

bool conio_t::startinput() {
    // A keyboard terminal's first event is not at record 0 (the records in
    // front of it are room for posting there): a stream that stands before
    // the head moves to it.
    auto const * keys = dynamic_cast<kbdterm_t const *>(cin_->getterminal(true));
    if (keys == nullptr) return true;
    ucard_t const at = cin_->getfinger().getpos() / eventsize;
    return at >= keys->getconsumed() || cin_->fseek(keys->getconsumed());
}

bool conio_t::fetch(cinevent_t & event) {
    if (!hascin() || !startinput()) {
        idleloop();
        return false;
    }
    buffer_t b;
    ucard_t records = 1;
    if (!cin_->readbuf(b, records) || records != 1 || b.getsize() < eventsize) {
        idleloop();
        return false;
    }
    std::memcpy(static_cast<void *>(&event), b.gethdl(), eventsize);
    if (event.getsource() == cis_none) return false;
    if (!isconsole(event)) return true;
    if (event.getkind() == cik_mouse) {
        cindetail_t const & d = event.getdetail();
        event.setwhere(std::int32_t(d.words[0]), std::int32_t(d.words[1]));
    }
    return transform(event);
}

bool conio_t::posthead(cinevent_t & event) {
    if (!hascin() || !startinput()) return false;
    event.setsource(cis_posthead);
    buffer_t b(eventsize);
    std::memcpy(b.allocmin(eventsize), &event, eventsize);
    ucard_t records = 1;
    return cin_->rewritebuf(-1, -1, b, records) && records == 1;
}

bool conio_t::posttail(cinevent_t & event) {
    if (!hascin() || !startinput()) return false;
    event.setsource(cis_posttail);
    ucard_t const saved = cin_->getfinger().getpos() / eventsize;
    if (!cin_->rseek(0)) return false;
    buffer_t b(eventsize);
    std::memcpy(b.allocmin(eventsize), &event, eventsize);
    ucard_t records = 1;
    bool const wrote = cin_->writebuf(b, records) && records == 1;
    bool const back = cin_->fseek(saved);
    return wrote && back;
}

bool conio_t::sendsync(cinevent_t & event, union_t & result) {
    event.setsource(cis_sendsync);
    return dispatch(event, result);
}

bool conio_t::pump() {
    cinevent_t event;
    union_t result;
    return pump(event, result);
}

bool conio_t::pump(cinevent_t & event, union_t & result) {
    if (!fetch(event)) return false;
    return dispatch(event, result);
}

bool conio_t::pumpwait(std::uint32_t kinds, std::uint32_t sources, period_t const * period, cinevent_t & event,
                       union_t * result) {
    deadline_t const clock(period);
    for (;;) {
        if (clock.over()) return false;
        if (fetch(event)) {
            if (result != nullptr) {
                result->destroy();
                dispatch(event, *result);
            }
            if ((event.getsource() & sources) != 0 && (event.getkind() & kinds) != 0) return true;
        }
    }
}

bool conio_t::pumpuntil(std::uint32_t kinds, std::uint32_t sources) {
    cinevent_t event;
    union_t result;
    return pumpwait(kinds, sources, nullptr, event, &result);
}

bool conio_t::pumpuntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period) {
    cinevent_t event;
    union_t result;
    return pumpwait(kinds, sources, &period, event, &result);
}

bool conio_t::pumpuntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period, cinevent_t & event,
                        union_t & result) {
    return pumpwait(kinds, sources, &period, event, &result);
}

bool conio_t::waituntil(std::uint32_t kinds, std::uint32_t sources) {
    cinevent_t event;
    return pumpwait(kinds, sources, nullptr, event, nullptr);
}

bool conio_t::waituntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period) {
    cinevent_t event;
    return pumpwait(kinds, sources, &period, event, nullptr);
}

bool conio_t::waituntil(std::uint32_t kinds, std::uint32_t sources, period_t const & period, cinevent_t & event) {
    return pumpwait(kinds, sources, &period, event, nullptr);
}

bool conio_t::await(judge_t judge, cinevent_t & event, period_t const * period, bool dispatching) {
    deadline_t const clock(period);
    bool pressed = false;       // a key went down since the wait began
    std::uint32_t buttons = 0;  // the buttons held as the wait knows them
    for (;;) {
        if (!fetch(event)) {
            if (clock.over()) return false;
            continue;
        }
        bool const console = isconsole(event);
        std::uint32_t const kind = event.getkind();
        bool judged = console && (kind == cik_key || kind == cik_mouse);
        if (judge == judge_t::buttons) judged = console && kind == cik_mouse;
        if (judge == judge_t::keys) judged = console && kind == cik_key;
        if (!judged) {
            if (dispatching) {
                union_t result;
                dispatch(event, result);
            }
            if (clock.over()) return false;
            continue;
        }
        if (kind == cik_mouse) {
            std::uint32_t const now = event.getdetail().words[3];
            if (now != buttons) {
                if ((buttons & ~now) != 0) return true;  // a button held before went up
                buttons = now;
            }
        } else {
            bool const down = (event.getdetail().words[2] & 1u) != 0;
            if (down)
                pressed = true;
            else if (pressed)
                return true;
        }
        if (clock.over()) return false;
    }
}

bool conio_t::awaitpress(bool dispatching) {
    cinevent_t event;
    return await(judge_t::any, event, nullptr, dispatching);
}

bool conio_t::awaitpress(cinevent_t & event, bool dispatching) {
    return await(judge_t::any, event, nullptr, dispatching);
}

bool conio_t::awaitpress(cinevent_t & event, period_t const & period, bool dispatching) {
    return await(judge_t::any, event, &period, dispatching);
}

bool conio_t::awaitbpress(bool dispatching) {
    cinevent_t event;
    return await(judge_t::buttons, event, nullptr, dispatching);
}

bool conio_t::awaitbpress(cinevent_t & event, bool dispatching) {
    return await(judge_t::buttons, event, nullptr, dispatching);
}

bool conio_t::awaitbpress(cinevent_t & event, period_t const & period, bool dispatching) {
    return await(judge_t::buttons, event, &period, dispatching);
}

bool conio_t::awaitkpress(bool dispatching) {
    cinevent_t event;
    return await(judge_t::keys, event, nullptr, dispatching);
}

bool conio_t::awaitkpress(cinevent_t & event, bool dispatching) {
    return await(judge_t::keys, event, nullptr, dispatching);
}

bool conio_t::awaitkpress(cinevent_t & event, period_t const & period, bool dispatching) {
    return await(judge_t::keys, event, &period, dispatching);
}

std::uint32_t conio_t::loop() {
    std::uint32_t code = 0;
    if (!startloop(code)) return code;
    for (;;) {
        cinevent_t event;
        if (fetch(event)) {
            union_t result;
            dispatch(event, result);
            if (endloop(code)) break;
        }
    }
    return code;
}

// ---- output copies ----

buffer_t conio_t::cellsfrom(canvas_t const & canvas, ucard_t const & first, ucard_t const & n, std::uint32_t & count) {
    ucard_t const total = canvas.isempty() ? 0 : canvas.tellend() + 1;
    ucard_t const room = first >= total ? 0 : total - first;
    ucard_t const take = n < room ? n : room;
    count = 0;
    if (take == 0 || take > 0xFFFFFFFFull / cellsize) return buffer_t();
    buffer_t b(std::uint32_t(take * cellsize));
    std::memcpy(b.allocmin(std::uint32_t(take * cellsize)), canvas.peekcells(first, take),
                std::size_t(take * cellsize));
    count = std::uint32_t(take);
    return b;
}

buffer_t conio_t::getfullbuf(canvas_t const & canvas, std::uint32_t & count) {
    ucard_t const total = canvas.isempty() ? 0 : canvas.tellend() + 1;
    return cellsfrom(canvas, 0, total, count);
}

buffer_t conio_t::getpagebuf(canvas_t const & canvas, std::uint32_t pages, std::uint32_t & count) {
    ucard_t const per = ucard_t(canvas.getrowcount()) * canvas.getcolcount();
    return cellsfrom(canvas, canvas.tellcell(canvas.getselpage(), 0, 0), per * pages, count);
}

buffer_t conio_t::getrowbuf(canvas_t const & canvas, std::uint32_t rows, std::uint32_t & count) {
    return cellsfrom(canvas, canvas.tellcell(canvas.getselpage(), canvas.getselrow(), 0),
                     ucard_t(rows) * canvas.getcolcount(), count);
}

buffer_t conio_t::getpointbuf(canvas_t const & canvas, std::uint32_t n, std::uint32_t & count) {
    return cellsfrom(canvas, canvas.tell(), n, count);
}

buffer_t conio_t::getregionbuf(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t column,
                               std::uint32_t & count) {
    ucard_t const last = canvas.tellcell(page, row, column);
    ucard_t const first = canvas.tell();
    count = 0;
    if (last < first) return buffer_t();  // the given cell lies before the selection: nothing
    return cellsfrom(canvas, first, last - first + 1, count);
}

bool conio_t::writecells(std::uint32_t cell, buffer_t const & cells, std::uint32_t count) {
    if (!hascout() || count == 0) return false;
    if (!cout_->fseek(cell)) return false;
    ucard_t records = count;
    return cout_->writebuf(cells, records) && records == count;
}

bool conio_t::bltcanvas(canvas_t const & canvas) {
    std::uint32_t count = 0;
    buffer_t const b = getfullbuf(canvas, count);
    return writecells(0, b, count);
}

bool conio_t::bltpage(canvas_t const & canvas, std::uint32_t page, std::uint32_t count) {
    std::uint32_t n = 0;
    buffer_t const b = getpagebuf(canvas, count, n);
    return writecells(tellcell(page, 0, 0), b, n) && n == ucard_t(count) * canvas.getrowcount() * canvas.getcolcount();
}

bool conio_t::blthline(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t count) {
    std::uint32_t n = 0;
    buffer_t const b = getrowbuf(canvas, count, n);
    return writecells(tellcell(page, row, 0), b, n) && n == ucard_t(count) * canvas.getcolcount();
}

bool conio_t::bltvline(canvas_t const & canvas, std::uint32_t page, std::uint32_t column, std::uint32_t count) {
    std::uint32_t n = 0;
    buffer_t const b = getpointbuf(canvas, count, n);
    if (n != count) return false;
    for (std::uint32_t r = 0; r < canvas.getrowcount(); ++r)
        if (!writecells(tellcell(page, r, column), b, n)) return false;
    return true;
}

bool conio_t::bltpoint(canvas_t const & canvas, std::uint32_t page, std::uint32_t row, std::uint32_t column,
                       std::uint32_t count) {
    std::uint32_t n = 0;
    buffer_t const b = getpointbuf(canvas, count, n);
    return n == count && writecells(tellcell(page, row, column), b, n);
}

bool conio_t::bltregion(canvas_t const & canvas, std::uint32_t page1, std::uint32_t row1, std::uint32_t column1,
                        std::uint32_t page2, std::uint32_t row2, std::uint32_t column2) {
    std::uint32_t const first = tellcell(page1, row1, column1);
    std::uint32_t const last = tellcell(page2, row2, column2);
    if (first > last) return false;
    std::uint32_t n = 0;
    buffer_t const b = getpointbuf(canvas, last - first + 1, n);
    return n == last - first + 1 && writecells(first, b, n);
}

}  // namespace kvn
