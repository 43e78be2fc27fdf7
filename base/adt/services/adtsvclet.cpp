// The servlet: one current connection at a time, taken in turn from the
// server's queue; the transfers on it under the stream lock, each that
// succeeds recorded as activity; the wait for work on every connection of
// the client at once; handing a connection over and cutting it off.
#include "adt/containers/adtuni.h"
#include "adt/services/adtsvc.h"

namespace kvn {

namespace {

// Whether two handles reach one stream (two nil handles do).
bool samestream(stream_p const & a, stream_p const & b) noexcept { return a.getobjhdl(true) == b.getobjhdl(true); }

// The stream a handle holds, reached without a copy on write: a connection
// is one stream, whoever holds it.
stream_t * objof(stream_p const & s) noexcept { return const_cast<stream_t *>(s.getobjhdl(true)); }

// The socket terminal of a stream, null when it has none.
sockterm_t const * sockof(stream_p const & s) {
    stream_t const * p = s.getobjhdl(true);
    if (p == nullptr) return nullptr;
    return dynamic_cast<sockterm_t const *>(p->getterminal(true));
}

}  // namespace

servlet_t const & servlet_t::sample() {
    static servlet_t const s;
    return s;
}

servlet_t::servlet_t() : strmmutex_(false) {}

servlet_t::servlet_t(serverinfo_t const & info) : server_t(info), strmmutex_(false), stream_(info.stream) {
    if (stream_.isnotnil()) served_.push_back(stream_);
    holdcurrent();
}

servlet_t::servlet_t(servlet_t const & other)
    : server_t(other), strmmutex_(false), stream_(other.stream_), served_(other.served_) {}

servlet_t & servlet_t::operator=(servlet_t const & other) {
    if (this == &other) return *this;
    server_t::operator=(other);
    stream_ = other.stream_;
    served_ = other.served_;
    server_t::lockmutex();
    halt_.release();
    server_t::unlockmutex();
    return *this;
}

servlet_t::~servlet_t() noexcept(false) { haltownloop(); }

server_p servlet_t::createinstance(serverinfo_t const & info) { return server_p(servlet_t(info), true); }

bool servlet_t::lockmutex() const { return strmmutex_.awaitlock(); }
bool servlet_t::unlockmutex() const { return strmmutex_.unlock(); }

stream_t * servlet_t::getstrmptr(bool nilok) { return stream_.isnil() ? stream_.getobjptr(nilok) : objof(stream_); }
stream_t const * servlet_t::getstrmhdl(bool nilok) const { return stream_.getobjhdl(nilok); }

// ---- the current connection -----------------------------------------------------

bool servlet_t::aliveheld() const {
    stream_t const * s = stream_.getobjhdl(true);
    if (s == nullptr) return false;
    bool1_t alive = false;
    return const_cast<stream_t *>(s)->ioctlget(sko_alive, lvalue_t(alive)) && alive;
}

bool servlet_t::isconnected() const {
    if (!strmmutex_.awaitlock()) return false;
    bool alive = false;
    try {
        alive = aliveheld();
    } catch (...) {
        alive = false;
    }
    strmmutex_.unlock();
    return alive;
}

bool servlet_t::hasserved(stream_p const & stream) const {
    for (stream_p const & s : served_)
        if (samestream(s, stream)) return true;
    return false;
}

void servlet_t::forget(stream_p const & stream) {
    for (auto it = served_.begin(); it != served_.end(); ++it)
        if (samestream(*it, stream)) {
            served_.erase(it);
            return;
        }
}

void servlet_t::holdcurrent() {
    server_t::lockmutex();
    stream_t const * s = stream_.getobjhdl(true);
    terminal_t const * t = s == nullptr ? nullptr : s->getterminal(true);
    if (t == nullptr || !halt_.take(*t)) halt_.release();
    server_t::unlockmutex();
}

void servlet_t::cutoff() {
    server_t::lockmutex();
    halt_.cut();
    server_t::unlockmutex();
}

bool servlet_t::setstream(stream_p const & stream) {
    if (!strmmutex_.awaitlock()) return true;
    try {
        if (!samestream(stream_, stream)) {
            // The hold goes before the connection it holds may close.
            server_t::lockmutex();
            halt_.release();
            server_t::unlockmutex();
            if (stream_.isnotnil() && !(aliveheld() && requeue(stream_))) forget(stream_);
            stream_ = stream;
        }
        if (stream_.isnotnil() && !hasserved(stream_)) served_.push_back(stream_);
        holdcurrent();
    } catch (...) {
        strmmutex_.unlock();
        throw;
    }
    strmmutex_.unlock();
    return true;
}

bool servlet_t::pullclient() {
    stream_p next;
    if (!dequeue(true, next)) return false;
    bool const fresh = !hasserved(next);
    setstream(next);
    return fresh || pollstream(skr_read, period_t(0.0, itv_millisec)) != 0;
}

void servlet_t::awaitwork(period_t const & limit) {
    std::vector<stream_p> waiting;
    getqueued(waiting);
    // A connection not served yet is work whether or not it has input.
    for (stream_p const & s : waiting)
        if (!hasserved(s)) return;
    std::vector<sockterm_t const *> terms;
    if (strmmutex_.awaitlock()) {
        try {
            terms.push_back(sockof(stream_));
        } catch (...) {}
        strmmutex_.unlock();
    }
    for (stream_p const & s : waiting) terms.push_back(sockof(s));
    if (!readywake()) return;
    sockterm_t::pollany(terms, skr_read, limit, &getwake());
    getwake().clear();
}

std::uint32_t servlet_t::pollstream(std::uint32_t flags, period_t const & wait) {
    stream_t * s = objof(stream_);
    if (s == nullptr) return 0;
    return s->poll(flags, wait);
}

bool servlet_t::lockstream(stream_t *& current) {
    current = nullptr;
    if (!strmmutex_.awaitlock()) return false;
    try {
        current = objof(stream_);
    } catch (...) {
        current = nullptr;
    }
    if (current == nullptr) strmmutex_.unlock();
    return current != nullptr;
}

bool servlet_t::unlockstream() { return strmmutex_.unlock(); }

void servlet_t::closestream() {
    stream_t * current = nullptr;
    if (!lockstream(current)) return;
    server_t::lockmutex();
    halt_.release();
    server_t::unlockmutex();
    try {
        current->close();
    } catch (...) {}
    unlockstream();
}

void servlet_t::deferstream(stream_t & target) {
    stream_t * current = objof(stream_);
    if (current == nullptr) return;
    server_t::lockmutex();
    halt_.release();
    server_t::unlockmutex();
    target = *current;
    // The current stream lets go of the connection and reaches no terminal
    // any longer, so it reads as gone while target serves it.
    current->handsoff();
    current->setterminal(terminal_p());
}

// ---- transfers ----------------------------------------------------------------------

template <class F>
bool servlet_t::transfer(bool reads, F && move) {
    if (!strmmutex_.awaitlock()) return false;
    bool done = false;
    try {
        stream_t * s = objof(stream_);
        done = s != nullptr && move(*s);
    } catch (...) {
        done = false;
    }
    strmmutex_.unlock();
    if (done) setdateline(reads, !reads);
    return done;
}

bool servlet_t::readbyte(unsigned char & b) {
    return transfer(true, [&](stream_t & s) { return s.readbyte(b); });
}

bool servlet_t::writebyte(unsigned char b) {
    return transfer(false, [&](stream_t & s) { return s.writebyte(b); });
}

bool servlet_t::readbuf(buffer_t & buffer, ucard_t & count) {
    return transfer(true, [&](stream_t & s) { return s.readbuf(buffer, count); });
}

bool servlet_t::writebuf(buffer_t const & buffer, ucard_t & count) {
    return transfer(false, [&](stream_t & s) { return s.writebuf(buffer, count); });
}

bool servlet_t::readtext(string_t & text) {
    text.empty();
    buffer_t bytes;
    ucard_t count = maxtextread;
    if (!readbuf(bytes, count)) return false;
    text.assign(bytes, std::uint32_t(count), 1);
    return true;
}

bool servlet_t::writetext(string_t const & text) {
    if (text.isempty()) return true;
    // A character past 0xFF has no 1-byte form: the text is refused whole
    // rather than sent with that character cut down.
    std::uint32_t const n = text.getlength();
    for (std::uint32_t i = 0; i < n; ++i)
        if (text[i] > 0xFF) return false;
    string_t narrowed;
    if (!text.narrow(1, narrowed)) return false;
    buffer_t const bytes = narrowed.getdata();
    ucard_t count = bytes.getsize();
    return writebuf(bytes, count) && count == bytes.getsize();
}

bool servlet_t::readvalue(lvalue_t const & value) {
    cipher_t cipher(getcipher());
    return transfer(true, [&](stream_t & s) { return s.readvalue(cipher, value); });
}

bool servlet_t::writevalue(rvalue_t const & value) {
    cipher_t cipher(getcipher());
    return transfer(false, [&](stream_t & s) { return s.writevalue(cipher, value); });
}

bool servlet_t::readunion(union_t & u) {
    cipher_t cipher(getcipher());
    return transfer(true, [&](stream_t & s) { return s.readunion(cipher, u); });
}

bool servlet_t::writeunion(union_t const & u) {
    cipher_t cipher(getcipher());
    return transfer(false, [&](stream_t & s) { return s.writeunion(cipher, u); });
}

ucard_t servlet_t::dumpto(streak_t & target, std::uint32_t piece) {
    return transfer(true, [&](stream_t & s) { return s.dumpto(target, piece) != 0; }) ? 1 : 0;
}

ucard_t servlet_t::dumpfrom(streak_t & source, std::uint32_t piece) {
    return transfer(false, [&](stream_t & s) { return s.dumpfrom(source, piece) != 0; }) ? 1 : 0;
}

}  // namespace kvn
