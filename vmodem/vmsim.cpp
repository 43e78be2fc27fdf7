// The simulator's line: the pseudo-terminal, the thread that reads what the
// port's user sends and writes what the modem answers (at once or when it
// is due), the transcript, the faults and the command-line framing.
#include "vmsim.h"

#include <algorithm>
#include <chrono>

#include "adt/files/adttty.h"
#include "adt/time/adtprd.h"

namespace vmsim {

namespace {

std::uint64_t nowms() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

kvn::period_t millis(std::uint64_t ms) { return kvn::period_t(double(ms), kvn::itv_millisec); }

// The longest a command line may grow before the rest of it is dropped.
constexpr std::size_t linemost = 1024;
// How long a write waits at most for room on the line.
constexpr std::uint64_t writelimitms = 1000;
// The wait of an idle line with nothing due.
constexpr std::uint64_t idlewaitms = 3600000;

bool startsat(std::string const & line) {
    return line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
}

}  // namespace

simmodem_t::simmodem_t(profile_t const & profile)
    : profile_(profile), host_(std::make_unique<kvn::ptyhost_t>()), wake_(std::make_unique<kvn::ttywake_t>()) {
    std::lock_guard<std::mutex> hold(lock_);
    reset();
}

simmodem_t::~simmodem_t() { stop(); }

bool simmodem_t::start() {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) return false;
    if (!host_->open()) return false;
    if (!host_->holdport()) {
        host_->close();
        return false;
    }
    port_ = host_->getportpath();
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void simmodem_t::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!running_) return;
        stopping_ = true;
    }
    wake_->raise();
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    host_->close();
    port_.clear();
    running_ = false;
}

std::string simmodem_t::portpath() const {
    std::lock_guard<std::mutex> hold(lock_);
    return port_;
}

// ---- the transcript ------------------------------------------------------------------

std::string simmodem_t::received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

std::string simmodem_t::sent() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
}

std::vector<std::string> simmodem_t::commandlines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

std::vector<std::string> simmodem_t::dialled() const {
    std::lock_guard<std::mutex> hold(lock_);
    return dialled_;
}

std::vector<std::string> simmodem_t::wholenumbers() const {
    std::lock_guard<std::mutex> hold(lock_);
    return numbers_;
}

void simmodem_t::cleartranscript() {
    std::lock_guard<std::mutex> hold(lock_);
    received_.clear();
    sent_.clear();
    lines_.clear();
    dialled_.clear();
    numbers_.clear();
}

bool simmodem_t::awaitreceived(std::string const & text, std::uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return received_.find(text) != std::string::npos; });
}

bool simmodem_t::awaitsent(std::string const & text, std::uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                             [&] { return sent_.find(text) != std::string::npos; });
}

// ---- faults and what the line hears --------------------------------------------------------

void simmodem_t::addfault(faultrule_t const & rule) {
    std::lock_guard<std::mutex> hold(lock_);
    faults_.push_back(rule);
}

void simmodem_t::clearfaults() {
    std::lock_guard<std::mutex> hold(lock_);
    faults_.clear();
}

void simmodem_t::closeline() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    wake_->raise();
}

bool simmodem_t::awaitclosed(std::uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return port_.empty(); });
}

void simmodem_t::send(std::string const & bytes) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        emit(bytes);
    }
    wake_->raise();
}

void simmodem_t::sendcode(char code) { send(std::string{DLE, code}); }

faultrule_t const * simmodem_t::faultfor(std::string const & line) {
    for (auto i = faults_.begin(); i != faults_.end(); ++i) {
        if (line.compare(0, i->match.size(), i->match) != 0) continue;
        if (i->times == 0) return &*i;
        // A rule for a number of lines is used up one line at a time; the
        // copy kept aside outlives its removal from the list.
        spent_ = *i;
        if (--i->times == 0) faults_.erase(i);
        return &spent_;
    }
    return nullptr;
}

// ---- the state -----------------------------------------------------------------------------

std::uint32_t simmodem_t::getsreg(std::uint32_t n) const {
    std::lock_guard<std::mutex> hold(lock_);
    return n < 256 ? sregs_[n] : 0;
}

std::uint32_t simmodem_t::getfclass() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fclass_;
}

std::uint32_t simmodem_t::getvls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return vls_;
}

bool simmodem_t::getecho() const {
    std::lock_guard<std::mutex> hold(lock_);
    return echo_;
}

bool simmodem_t::getverbose() const {
    std::lock_guard<std::mutex> hold(lock_);
    return verbose_;
}

std::string simmodem_t::getsetting(std::string const & name) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto const i = settings_.find(name);
    return i == settings_.end() ? std::string() : i->second;
}

// ---- output --------------------------------------------------------------------------------

void simmodem_t::emit(std::string const & bytes) { emitafter(bytes, 0); }

void simmodem_t::emitafter(std::string const & bytes, std::uint32_t ms) { queue(bytes, ms, duekind_t::plain); }

void simmodem_t::queue(std::string const & bytes, std::uint64_t ms, duekind_t kind, std::string const & raw) {
    if (bytes.empty()) return;
    due_.push_back(due_t{nowms() + ms, bytes, kind, raw});
    // In the order they fall due; those due together in the order given.
    std::stable_sort(due_.begin(), due_.end(), [](due_t const & a, due_t const & b) { return a.at < b.at; });
}

void simmodem_t::dropdue(duekind_t kind) {
    due_.erase(std::remove_if(due_.begin(), due_.end(), [&](due_t const & d) { return d.kind == kind; }), due_.end());
}

void simmodem_t::writeout(std::string const & bytes) {
    kvn::ucard_t n = bytes.size();
    if (!host_->write(bytes.data(), n, millis(writelimitms))) return;
    sent_.append(bytes, 0, std::size_t(n));
    changed_.notify_all();
}

void simmodem_t::flushdue() {
    std::uint64_t const now = nowms();
    while (!due_.empty() && due_.front().at <= now && host_->isopened()) {
        writeout(due_.front().bytes);
        if (due_.front().kind == duekind_t::voice) voicesent_ += due_.front().raw;
        due_.erase(due_.begin());
    }
}

void simmodem_t::hangup() {
    host_->close();
    port_.clear();
    due_.clear();
    changed_.notify_all();
}

// ---- the thread ----------------------------------------------------------------------------

void simmodem_t::run() {
    char buffer[4096];
    for (;;) {
        std::uint64_t wait = idlewaitms;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (closing_) {
                closing_ = false;
                hangup();
            }
            if (stopping_) return;
            if (!host_->isopened()) {
                // A hung-up line hears nothing more: wait for the end.
                changed_.wait(hold, [&] { return stopping_; });
                return;
            }
            flushdue();
            if (!due_.empty()) {
                std::uint64_t const now = nowms();
                wait = due_.front().at > now ? due_.front().at - now : 0;
            }
        }
        kvn::ttywait_t const r = host_->awaitinput(millis(wait), wake_.get());
        wake_->lower();
        if (r == kvn::tw_input) {
            std::string got;
            for (;;) {
                kvn::ucard_t n = sizeof buffer;
                if (!host_->read(buffer, n)) break;
                got.append(buffer, std::size_t(n));
                if (n < sizeof buffer) break;
            }
            std::lock_guard<std::mutex> hold(lock_);
            take(got);
        } else if (r == kvn::tw_hangup) {
            // The port side is held, so only the host's own close hangs up:
            // the top of the loop sees it.
            std::unique_lock<std::mutex> hold(lock_);
            if (host_->isopened() && !stopping_) changed_.wait_for(hold, std::chrono::milliseconds(10));
        }
    }
}

void simmodem_t::take(std::string const & bytes) {
    if (bytes.empty()) return;
    received_ += bytes;
    changed_.notify_all();
    std::uint32_t const cr = sregs_[3], bs = sregs_[5];
    for (char const c : bytes) {
        // A command line can switch voice on or off: each byte goes where
        // the state after the one before says.
        if (!incommandstate()) {
            voicebyte(c);
            continue;
        }
        std::uint32_t const u = static_cast<unsigned char>(c);
        if (u == cr) {
            std::string const line = line_;
            line_.clear();
            commandline(line);
            if (!host_->isopened()) return;
        } else if (u == bs) {
            if (!line_.empty()) line_.pop_back();
        } else if (c == '\n' && line_.empty()) {
            // The line feed a host may send after its carriage return.
        } else if (line_.size() < linemost) {
            line_ += c;
        }
    }
}

void simmodem_t::commandline(std::string const & line) {
    lines_.push_back(line);
    faultrule_t const * const fault = faultfor(line);
    if (fault != nullptr && fault->kind == fault_t::close) {
        hangup();
        return;
    }
    if (fault != nullptr && fault->kind == fault_t::silence) return;
    if (echo_) emit(line + char(sregs_[3]));
    if (!startsat(line)) return;
    if (fault != nullptr && fault->kind == fault_t::error) {
        emit(resulttext(result_t::error));
        return;
    }
    std::vector<std::string> info;
    bool const receiving = voice_ == voice_t::receive;
    std::uint64_t const before = nowms();
    result_t const r = execute(line.substr(2), info);
    std::string answer;
    for (std::string const & t : info) answer += infotext(t);
    answer += resulttext(r);
    std::uint64_t const delay = fault != nullptr && fault->kind == fault_t::late ? fault->delayms : 0;
    emitafter(answer, std::uint32_t(delay));
    // The voice data of a receive this line started follows its answer,
    // however long the answer took to make: it is due that much later.
    if (!receiving && voice_ == voice_t::receive) {
        std::uint64_t const shift = nowms() - before + delay;
        for (due_t & d : due_)
            if (d.kind == duekind_t::voice) d.at += shift;
        std::stable_sort(due_.begin(), due_.end(), [](due_t const & a, due_t const & b) { return a.at < b.at; });
    }
}

}  // namespace vmsim
