// Console input events, the console signal queue and the control handler.
#include "adt/files/adtcin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>

#include "adt/system/adtlck.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtprd.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "posix/osbody.h"

namespace kvn {

// The keyboard terminal carries events as their 80-byte memory image.
static_assert(sizeof(cinevent_t) == 80);

namespace {

constexpr std::uint32_t defaultflags = std::uint32_t(cis_device) | std::uint32_t(cim_rootcast);

constexpr double msperday = 86400000.0;

}  // namespace

// ---- detail ----------------------------------------------------------------

cinkey_t cindetail_t::getkey() const noexcept {
    return {words[0], words[1], words[2], words[3], words[4], words[5], words[6]};
}

void cindetail_t::setkey(cinkey_t const & key) noexcept {
    words[0] = key.ch;
    words[1] = key.keycode;
    words[2] = key.state;
    words[3] = key.repeat;
    words[4] = key.scan;
    words[5] = key.printable;
    words[6] = key.modifiers;
}

bool cindetail_t::operator==(cindetail_t const & o) const noexcept {
    for (std::uint32_t i = 0; i < 8; ++i)
        if (words[i] != o.words[i]) return false;
    return true;
}

// ---- event -----------------------------------------------------------------

cinevent_t const & cinevent_t::sample() {
    // The record image: when 0, sink 8, what 16, where 24, flags 32,
    // sender 40, detail 48.
    static_assert(offsetof(cinevent_t, when_) == 0 && offsetof(cinevent_t, sink_) == 8);
    static_assert(offsetof(cinevent_t, what_) == 16 && offsetof(cinevent_t, where_) == 24);
    static_assert(offsetof(cinevent_t, flags_) == 32 && offsetof(cinevent_t, sender_) == 40);
    static_assert(offsetof(cinevent_t, detail_) == 48);
    static cinevent_t const shared;
    return shared;
}

cinevent_t::cinevent_t() noexcept
    : when_(0.0), sink_(nosink), what_(0), where_(0), flags_(0), sender_(nosink), detail_{} {
    reset();
}

cinevent_t::cinevent_t(cinkind_t const & kind, cindetail_t const & detail) noexcept
    : when_(getnow()),
      sink_(nosink),
      what_(0),
      where_(0),
      flags_(kind | defaultflags),
      sender_(nosink),
      detail_(detail) {}

cinevent_t::cinevent_t(cinkind_t const & kind, ucard_t const & sink, cinroute_t const & route,
                       cinmethod_t const & method, cindetail_t const & detail) noexcept
    : when_(getnow()),
      sink_(sink),
      what_(0),
      where_(0),
      flags_(std::uint32_t(kind) | std::uint32_t(route) | std::uint32_t(method) | std::uint32_t(cis_device)),
      sender_(nosink),
      detail_(detail) {}

void cinevent_t::reset() noexcept {
    when_ = getnow();
    sink_ = 0;
    what_ = 0;
    where_ = 0;
    flags_ = defaultflags;
    detail_ = cindetail_t{};
}

void cinevent_t::getwhere(std::int32_t & x, std::int32_t & y) const noexcept {
    x = static_cast<std::int32_t>(static_cast<std::uint32_t>(where_));
    y = static_cast<std::int32_t>(static_cast<std::uint32_t>(where_ >> 32));
}

void cinevent_t::setwhere(std::int32_t x, std::int32_t y) noexcept {
    where_ = ucard_t(static_cast<std::uint32_t>(x)) | (ucard_t(static_cast<std::uint32_t>(y)) << 32);
}

double cinevent_t::getnow() noexcept {
    try {
        return date_t::getnow(true).getjdno();
    } catch (error_t const &) {
        // Only an unreadable real-time clock raises: the event is stamped
        // with day number 0, the oldest moment there is.
        return 0.0;
    }
}

std::uint64_t cinevent_t::getmillisec() const noexcept {
    double ms = std::floor((getnow() - when_) * msperday);
    if (!(ms > 0.0)) return 0;
    if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

bias_t cinevent_t::comparewith(cinevent_t const & other) const noexcept {
    bias_t r = bias_t::order(sink_, other.sink_);
    if (r.eq()) r = bias_t::order(what_, other.what_);
    if (r.eq()) r = bias_t::order(when_, other.when_);
    if (r.eq()) r = bias_t::order(where_, other.where_);
    if (r.eq()) r = bias_t::order(flags_, other.flags_);
    return r;
}

bool cinevent_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    float8_t const when = when_;
    xword_t const what(what_);
    xword_t const flags(flags_);
    rvalue_t fields[14] = {rvalue_t(when),   rvalue_t(sink_), rvalue_t(what),
                           rvalue_t(where_), rvalue_t(flags), rvalue_t(sender_)};
    xword_t words[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        words[i] = xword_t(detail_.words[i]);
        fields[6 + i] = rvalue_t(words[i]);
    }
    return pb.packfrom(fields, 14, true);
}

bool cinevent_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    float8_t when = 0.0;
    ucard_t sink = 0;
    xword_t what(0u);
    ucard_t where = 0;
    xword_t flags(0u);
    ucard_t sender = 0;
    xword_t words[8];
    lvalue_t fields[14] = {lvalue_t(when),  lvalue_t(sink),  lvalue_t(what),
                           lvalue_t(where), lvalue_t(flags), lvalue_t(sender)};
    for (std::uint32_t i = 0; i < 8; ++i) fields[6 + i] = lvalue_t(words[i]);
    std::uint32_t at = pos;
    if (!pb.unpackinto(fields, 14, at, false)) return false;
    when_ = when;
    sink_ = sink;
    what_ = std::uint32_t(what);
    where_ = where;
    flags_ = std::uint32_t(flags);
    sender_ = sender;
    for (std::uint32_t i = 0; i < 8; ++i) detail_.words[i] = std::uint32_t(words[i]);
    pos = at;
    return true;
}

// ---- signal queue ----------------------------------------------------------

// Every operation holds the lock from the moment it reads the signal pipe
// until it has set the ready mark: signals are queued in the order they
// came however many threads drain at once, and the mark is raised exactly
// while events wait, whoever drained the pipe.
struct cinqueue_t::impl_t {
    spinlock_t lock;
    std::deque<cinevent_t> events;
    bool marked = false;  // the ready mark is raised; under the lock

    // Takes the lock and turns the signals the handler has put into the pipe
    // into events.
    bool enter() {
        if (!lock.awaitlock()) return false;
        drainsignals();
        return true;
    }

    // Raises or lowers the ready mark as events wait or not, and gives the
    // lock back.
    void leave() {
        bool const waiting = !events.empty();
        if (waiting != marked && os::sigmark(waiting)) marked = waiting;
        lock.unlock();
    }

    // Appends with the lock held: a queue holding more than the high-water
    // mark first loses its oldest events, but never a close, log-off or
    // shut-down signal, which the program must see to end in order. When
    // fewer than the drop count can go, as many as can go do.
    void push(cinevent_t const & e) {
        if (events.size() > highwater) {
            std::uint32_t dropped = 0;
            for (auto it = events.begin(); it != events.end() && dropped < dropcount;) {
                if (isending(*it)) {
                    ++it;
                    continue;
                }
                it = events.erase(it);
                ++dropped;
            }
            // A flood of ending signals alone: an older one that a later one
            // of the same code repeats says nothing new and goes.
            for (auto it = events.begin(); it != events.end() && events.size() > highwater;) {
                std::uint32_t const code = it->getdetail().words[0];
                bool const repeated = std::any_of(it + 1, events.end(), [code](cinevent_t const & x) {
                    return x.getkind() == cik_signal && x.getdetail().words[0] == code;
                });
                it = repeated ? events.erase(it) : it + 1;
            }
        }
        events.push_back(e);
    }

    static bool isending(cinevent_t const & e) noexcept {
        if (e.getkind() != cik_signal) return false;
        std::uint32_t const code = e.getdetail().words[0];
        return code == cig_close || code == cig_logoff || code == cig_shutdown;
    }

    void drainsignals() {
        constexpr std::uint32_t room = 16;
        os::sigitem_t items[room];
        for (;;) {
            std::uint32_t const n = os::sigdrain(items, room);
            for (std::uint32_t i = 0; i < n; ++i) {
                cindetail_t d{};
                d.words[0] = items[i].code;
                d.words[1] = items[i].number;
                push(cinevent_t(cik_signal, d));
            }
            if (n < room) return;  // a short read leaves the pipe empty
        }
    }
};

cinqueue_t & cinqueue_t::getqueue() {
    static cinqueue_t queue;
    return queue;
}

cinqueue_t::cinqueue_t() : impl_(new impl_t) {}

cinqueue_t::~cinqueue_t() { delete impl_; }

bool cinqueue_t::post(cinevent_t const & event) {
    if (!impl_->enter()) return false;
    impl_->push(event);
    impl_->leave();
    return true;
}

bool cinqueue_t::receive(cinevent_t & event) {
    if (!impl_->enter()) return false;
    bool const took = !impl_->events.empty();
    if (took) {
        event = impl_->events.front();
        impl_->events.pop_front();
    }
    impl_->leave();
    return took;
}

bool cinqueue_t::receive(cinevent_t & event, period_t const & limit) {
    using clock = std::chrono::steady_clock;
    std::uint64_t ns = limit.getnanosec();
    bool forever = ns == std::numeric_limits<std::uint64_t>::max();
    clock::time_point start = clock::now();
    for (;;) {
        if (receive(event)) return true;
        std::uint64_t left = ns;
        if (!forever) {
            auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
            left = static_cast<std::uint64_t>(spent) >= ns ? 0 : ns - static_cast<std::uint64_t>(spent);
            if (left == 0) return false;
        }
        // The wait ends at the limit, or at once when the system refuses it
        // (no pipe, or the wait itself): either way one last look decides,
        // and a refused wait never turns into a loop that spins out the
        // limit.
        if (!os::sigready(left)) return receive(event);
    }
}

std::uint32_t cinqueue_t::getcount() {
    if (!impl_->enter()) return 0;
    std::uint32_t const n = static_cast<std::uint32_t>(impl_->events.size());
    impl_->leave();
    return n;
}

void cinqueue_t::clear() {
    if (!impl_->enter()) return;
    impl_->events.clear();
    impl_->leave();
}

// ---- control handler -------------------------------------------------------

bool attachctrlhandler() { return os::sigattach(); }

bool detachctrlhandler() { return os::sigdetach(); }

bool isctrlhandlerattached() { return os::sigattached(); }

}  // namespace kvn
