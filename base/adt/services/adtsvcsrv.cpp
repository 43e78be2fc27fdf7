// The per-client server: its queue of connections, the pull loop with its
// waits for work, retiring so that no connection is queued to a server
// whose loop has ended, the activity record and the time-outs under the
// server's lock, and the cipher keyed by the pass phrase.
#include "adt/containers/adtuni.h"
#include "adt/services/adtsvc.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// Takes a library lock for the scope; released on every way out.
class hold_t {
public:
    explicit hold_t(mutex_t & m) noexcept : m_(m), held_(m.awaitlock()) {}
    ~hold_t() {
        if (held_) m_.unlock();
    }
    hold_t(hold_t const &) = delete;
    hold_t & operator=(hold_t const &) = delete;
    bool held() const noexcept { return held_; }

private:
    mutex_t & m_;
    bool held_;
};

// The milliseconds between the date and now (0 when it lies ahead).
double millisince(date_t const & d) {
    double const ms = date_t::getnow(true).subasdays(d) * 86400000.0;
    return ms > 0 ? ms : 0;
}

}  // namespace

// ---- the queue ------------------------------------------------------------------

server_t::streamqueue_t::streamqueue_t() : mqueue_t(tid_stream_p, string_t()) {}

void server_t::streamqueue_t::collect(std::vector<stream_p> & out) const {
    out.clear();
    if (!lockqueue()) return;
    try {
        pos_t pos = gethead();
        for (std::uint32_t n = getcount(); n != 0 && pos.isnotnil(); --n) {
            stream_p const & s = getelt(pos, 0);
            out.push_back(s);
            pos = peepnext(pos, true);
        }
    } catch (...) {
        out.clear();
    }
    unlockqueue();
}

// ---- construction -----------------------------------------------------------------

server_t const & server_t::sample() {
    static server_t const s;
    return s;
}

server_t::server_t()
    : pump_t(0, 0, false), mutex_(false), flags_(0), rtimeo_(getstdrtimeo()), itimeo_(getstditimeo()), dateline_() {}

server_t::server_t(serverinfo_t const & info)
    : pump_t(info.stacksize, info.id, false),
      mutex_(false),
      flags_(0),
      peerid_(info.peerid),
      peer_(info.peer),
      rtimeo_(getstdrtimeo()),
      itimeo_(getstditimeo()),
      dateline_() {
    peerid_.divorce();
    if (info.stream.isnotnil()) queue_.enqueue(rvalue_t(info.stream), true);
}

server_t::server_t(server_t const & other)
    : pump_t(other),
      mutex_(false),
      cipher_(other.cipher_),
      queue_(other.queue_),
      flags_(other.flags_.echo()),
      peerid_(other.getpeerid()),
      peer_(other.peer_),
      rtimeo_(other.getrtimeo()),
      itimeo_(other.getitimeo()),
      dateline_(other.getdateline()),
      rejoin_(other.rejoin_.load()) {}

server_t & server_t::operator=(server_t const & other) {
    if (this == &other) return *this;
    pump_t::operator=(other);
    string_t const phrase = other.getphrase();
    string_t const id = other.getpeerid();
    dateline_t const line = other.getdateline();
    period_t const r = other.getrtimeo(), i = other.getitimeo();
    hold_t hold(mutex_);
    cipher_ = other.cipher_;
    cipher_.setseed(phrase);
    queue_ = other.queue_;
    flags_.exchange(other.flags_.echo());
    peerid_ = id;
    peer_ = other.peer_;
    rtimeo_ = r;
    itimeo_ = i;
    dateline_ = line;
    rejoin_.store(other.rejoin_.load());
    return *this;
}

server_t::~server_t() noexcept(false) {
    // A thread that still runs works on this object: it is ended first.
    haltownloop();
}

void server_t::haltownloop() {
    if (isreal() && ownsthread() && !iscurrent() && thread_t::getcurrent() != nullptr) {
        cancelqueue();
        if (control(ctl_kill, true)) {
            if (!join(period_t(double(getackms()), itv_millisec))) {
                cutoff();
                join();
            }
        }
    }
}

// ---- what other threads call ---------------------------------------------------------

bool server_t::lockmutex() const { return mutex_.awaitlock(); }
bool server_t::unlockmutex() const { return mutex_.unlock(); }

string_t server_t::getphrase() const {
    hold_t hold(mutex_);
    if (!hold.held()) return string_t();
    string_t s = cipher_.getseed();
    s.divorce();
    return s;
}

cipher_t server_t::getcipher() const {
    hold_t hold(mutex_);
    if (!hold.held()) return cipher_t();
    return cipher_;
}

void server_t::setphrase(string_t const & phrase) {
    string_t own(phrase);
    own.divorce();
    hold_t hold(mutex_);
    if (hold.held()) cipher_.setseed(own);
}

string_t server_t::getpeerid() const {
    hold_t hold(mutex_);
    if (!hold.held()) return string_t();
    string_t s = peerid_;
    s.divorce();
    return s;
}

dateline_t server_t::getdateline() const {
    hold_t hold(mutex_);
    if (!hold.held()) return dateline_t();
    return dateline_;
}

path_t server_t::getpeerad(std::uint32_t flags) const {
    hold_t hold(mutex_);
    if (!hold.held()) return path_t();
    return peer_.getpath(flags);
}

void server_t::setqueuelimit(std::uint32_t n) { queue_.setlimit(n); }

bool server_t::enqueue(stream_p const & stream) {
    bool taken = false;
    {
        hold_t hold(mutex_);
        if (!hold.held() || retired_) return false;
        taken = queue_.enqueue(rvalue_t(stream), true);
    }
    if (taken) wake_.post();
    return taken;
}

bool server_t::requeue(stream_p const & stream) {
    hold_t hold(mutex_);
    return hold.held() && !retired_ && queue_.enqueue(rvalue_t(stream), true);
}

bool server_t::cancelqueue() {
    bool const r = queue_.cancel();
    wake_.post();
    return r;
}

bool server_t::isretired() const {
    hold_t hold(mutex_);
    return !hold.held() || retired_;
}

void server_t::getqueued(std::vector<stream_p> & out) const { queue_.collect(out); }

server_p server_t::createinstance(serverinfo_t const & info) { return server_p(server_t(info), true); }

// ---- flags, time-outs and activity ----------------------------------------------

void server_t::setflags(std::uint32_t mask, bool on) noexcept { setflagsonoff(on ? mask : 0u, on ? 0u : mask); }

void server_t::setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t now = flags_.echo();
    for (;;) {
        std::uint32_t const was = flags_.test(now, (now | on) & ~off);
        if (was == now) return;
        now = was;
    }
}

period_t server_t::getrtimeo() const {
    hold_t hold(mutex_);
    return rtimeo_;
}

period_t server_t::getitimeo() const {
    hold_t hold(mutex_);
    return itimeo_;
}

void server_t::setrtimeo(period_t const & p) {
    hold_t hold(mutex_);
    if (hold.held()) rtimeo_ = p;
}

void server_t::setitimeo(period_t const & p) {
    hold_t hold(mutex_);
    if (hold.held()) itimeo_ = p;
}

void server_t::setdateline(bool accessed, bool modified) {
    if (!accessed && !modified) return;
    date_t const now = date_t::getnow(true);
    hold_t hold(mutex_);
    if (!hold.held()) return;
    if (accessed) dateline_.setadate(now);
    if (modified) dateline_.setmdate(now);
}

bool server_t::isquiescent(period_t const & wait) const {
    hold_t hold(mutex_);
    if (!hold.held()) return false;
    return dateline_.getmaximum(true, true).haselapsed(wait);
}

period_t server_t::idleleft(period_t const & wait) const {
    double since = 0;
    {
        hold_t hold(mutex_);
        if (!hold.held()) return period_t(0.0, itv_millisec);
        since = millisince(dateline_.getmaximum(true, true));
    }
    double const limit = wait.getvalueas(itv_millisec);
    return period_t(limit > since ? limit - since : 0.0, itv_millisec);
}

// ---- the controls -------------------------------------------------------------------

bool server_t::awaitack(bool nowait) {
    wake_.post();
    return pump_t::awaitack(nowait);
}

// ---- the loop -------------------------------------------------------------------------

bool server_t::halting() { return getstopcond().testtrue(); }

bool server_t::serveridle() { return !halting(); }

bool server_t::dequeue(bool nowait, stream_p & stream) { return queue_.dequeue(lvalue_t(stream), nowait); }

bool server_t::pullclient() { KVN_RAISE(err_notimpl); }

bool server_t::pullrequest() { KVN_RAISE(err_notimpl); }

bool server_t::pull() {
    if (isquiescent(getitimeo())) return false;
    bool const client = pullclient();
    bool const request = pullrequest();
    if (client || request) return true;
    return !endpull();
}

bool server_t::endpull() {
    if (isconnected()) {
        // A wait earlier in this turn (for the answer to a call-back, for
        // the rest of a request) may have taken a control's post off the
        // wake line. With the line armed, a control that the loop has not
        // looked at yet sends it to the top of the loop at once; one sent
        // after this look ends the wait below.
        if (readywake() && requestpending()) return false;
        awaitwork(idleleft(getitimeo()));
        return false;
    }
    // No further connection of this client can come: nothing to wait for.
    if (!getrejoin()) return true;
    if (awaitclient(getitimeo())) return false;
    // A control that ended the wait is taken at the top of the next turn,
    // which acknowledges it.
    return !halting() && !requestpending();
}

bool server_t::readywake() { return wake_.isarmed() || wake_.arm(); }

void server_t::awaitwork(period_t const & limit) {
    if (queue_.countitems() != 0 || !readywake()) return;
    wake_.await(limit);
    wake_.clear();
}

bool server_t::awaitclient(period_t const & wait) {
    if (!readywake()) return queue_.awaitdata(true);
    std::uint64_t const nanos = wait.getwaitnanos();
    std::uint64_t const start = os::waitclockns();
    for (;;) {
        if (queue_.iscancelled()) return false;
        if (queue_.countitems() != 0) return true;
        if (halting() || requestpending()) return false;
        std::uint64_t const spent = os::waitclockns() - start;
        if (spent >= nanos) return false;
        wake_.await(period_t(double(nanos - spent) / 1e6, itv_millisec));
        wake_.clear();
    }
}

bool server_t::retire() {
    bool waiting = false;
    {
        hold_t hold(mutex_);
        waiting = hold.held() && !getdone() && !halting() && !queue_.iscancelled() && queue_.countitems() != 0;
        if (!waiting && hold.held()) retired_ = true;
    }
    // A connection came as the loop ended: the client is active again.
    if (waiting) setdateline(true, false);
    return !waiting;
}

void server_t::dropqueued() {
    stream_p s;
    while (queue_.dequeue(lvalue_t(s), true)) {
        auto * p = const_cast<stream_t *>(s.getobjhdl(true));
        if (p != nullptr) p->close();
        s = stream_p();
    }
}

void server_t::notifyended() {
    if (svcwake_) svcwake_->post();
}

void server_t::wakeservice() noexcept {
    if (svcwake_) svcwake_->post();
}

void server_t::cleanup() {
    loopend();
    servertini();
}

void server_t::threadproc() {
    // The end of a run whatever way it goes: the intake closed, what still
    // waits closed, the service told.
    struct ending_t {
        server_t & s;
        bool clean = false;
        ~ending_t() {
            if (!clean) {
                hold_t hold(s.mutex_);
                s.retired_ = true;
            }
            try {
                s.dropqueued();
            } catch (...) {}
            s.wake_.disarm();
            s.notifyended();
        }
    };
    bool ready = wake_.arm();
    if (ready) {
        try {
            ready = serverinit();
        } catch (...) {
            ready = false;
        }
    }
    // A run that cannot set up ends without its loop; loopend answers the
    // start that waits for it, so the service that started it goes on. Its
    // client's connections are closed: the service, which did not wait for
    // the set-up, learns of the end only from the wake line.
    if (!ready) {
        {
            hold_t hold(mutex_);
            retired_ = true;
        }
        try {
            dropqueued();
        } catch (...) {}
        wake_.disarm();
        loopend();
        notifyended();
        return;
    }
    ending_t ending{*this};
    try {
        for (;;) {
            // Told to end (stopped, done) or ended for want of work.
            bool told = true;
            while (loopstart()) {
                if (getdone() || !serveridle()) break;
                if (!pull()) {
                    told = getdone() || halting();
                    break;
                }
            }
            if (told) {
                hold_t hold(mutex_);
                retired_ = true;
                break;
            }
            if (retire()) break;
        }
    } catch (...) {
        cleanup();
        throw;
    }
    ending.clean = true;
    cleanup();
}

}  // namespace kvn
