// The simulator's call side: the far end's scripted call progress, rings
// with caller ID, and voice data both ways with DLE shielding.
#include <chrono>
#include <cstdlib>

#include "adt/files/adttty.h"
#include "vmsim.h"

namespace vmsim {

namespace {

// Plays the far end of a call and carries voice both ways. A script is a list of timed steps; once
// a number is dialled completely its steps join the queue of bytes due, all at once, and rings go
// the same way. A voice receive cuts the recording into slices and queues them too, while a voice
// transmit gathers the port's bytes one by one until the end mark. Times are divided by the
// speed-up when bytes are queued, so script, recording and speed-up must be set before the dial,
// ring or +VRX they are meant for.
constexpr char ETX = 0x03, CAN = 0x18, SUB = 0x1A, ESC = 0x1B;

// Voice data goes out in slices of this many milliseconds of sound.
constexpr std::uint32_t slicems = 20;

// Every DLE of data doubled, as the line carries it.
std::string shielded(std::string const & raw) {
    std::string out;
    out.reserve(raw.size());
    for (char const c : raw) {
        out += c;
        if (c == simmodem_t::DLE) out += c;
    }
    return out;
}

// Puts a DLE before each code, so that "rb" becomes the four bytes DLE r DLE b; no codes give no
// bytes.
std::string coded(std::string const & codes) {
    std::string out;
    for (char const c : codes) out += std::string{simmodem_t::DLE, c};
    return out;
}

}  // namespace

// ---- scripts -------------------------------------------------------------------------------

script_t & script_t::ringback(std::uint32_t count, std::uint32_t gapms) {
    for (std::uint32_t i = 0; i < count; ++i) steps.push_back(step_t{gapms, "r"});
    return *this;
}

script_t & script_t::answer(std::uint32_t afterms) {
    // The step has no codes but its time still counts, since numberdialled adds it to the start of
    // the steps after it.
    steps.push_back(step_t{afterms, ""});
    return *this;
}

script_t & script_t::busy(std::uint32_t afterms) {
    steps.push_back(step_t{afterms, "b"});
    return *this;
}

script_t & script_t::sits(std::uint32_t afterms) {
    steps.push_back(step_t{afterms, "J"});
    return *this;
}

script_t & script_t::hangup(std::uint32_t afterms) {
    steps.push_back(step_t{afterms, "s"});
    return *this;
}

script_t & script_t::dtmf(std::string const & digits, std::uint32_t afterms) {
    std::string codes;
    for (char const d : digits) codes += std::string("/") + d + d + d + "~";
    // All digits form one step and go out together: "5" gives the codes /555~, ten bytes once each
    // has its DLE.
    steps.push_back(step_t{afterms, codes});
    return *this;
}

// ---- the call side ---------------------------------------------------------------------------

std::uint32_t simmodem_t::scaled(std::uint64_t ms) const { return std::uint32_t(ms / (speedup_ == 0 ? 1 : speedup_)); }

void simmodem_t::setspeedup(std::uint32_t factor) {
    std::lock_guard<std::mutex> hold(lock_);
    speedup_ = factor == 0 ? 1 : factor;
}

void simmodem_t::setscript(std::string const & number, script_t const & script) {
    std::lock_guard<std::mutex> hold(lock_);
    scripts_[number] = script;
}

void simmodem_t::numberdialled(std::string const & number) {
    numbers_.push_back(number);
    auto const i = scripts_.find(number);
    if (i == scripts_.end()) return;
    std::uint64_t at = 0;
    for (script_t::step_t const & s : i->second.steps) {
        at += s.afterms;
        // The running total is scaled, not each step, so rounding does not add up: three steps of
        // 10 ms at speed-up 4 fall at 2, 5 and 7 ms, not 2, 4 and 6.
        queue(coded(s.codes), scaled(at), duekind_t::call);
    }
}

void simmodem_t::ring(std::uint32_t count, std::uint32_t gapms, std::string const & callerid) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string bytes = coded("R");
            if (i == 0 && !callerid.empty()) bytes += coded("X") + shielded(callerid) + coded(".");
            queue(bytes, scaled(std::uint64_t(i) * gapms), duekind_t::call);
        }
    }
    wake_->raise();
}

// ---- voice -------------------------------------------------------------------------------------

void simmodem_t::setrecording(std::string const & bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = bytes;
}

std::string simmodem_t::voicesent() const {
    std::lock_guard<std::mutex> hold(lock_);
    return voicesent_;
}

std::string simmodem_t::voicetaken() const {
    std::lock_guard<std::mutex> hold(lock_);
    return voicetaken_;
}

bool simmodem_t::voicetxended() const {
    std::lock_guard<std::mutex> hold(lock_);
    return txended_;
}

std::uint32_t simmodem_t::voicecancels() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cancels_;
}

bool simmodem_t::awaitvoicesent(std::size_t n, std::uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    // The lock is given up while waiting, so the modem's thread can go on; a count reached already
    // returns at once.
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return voicesent_.size() >= n; });
}

bool simmodem_t::awaitcommandstate(std::uint32_t ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return incommandstate(); });
}

result_t simmodem_t::voicecommand(std::string const & name, char kind) {
    if (kind != 'x') return result_t::error;
    // A DLE held from an earlier stream must not turn the first byte of this one into a code.
    dleheld_ = false;
    if (name == "+VTX") {
        voice_ = voice_t::transmit;
        voicetaken_.clear();
        txended_ = false;
        cancels_ = 0;
        return result_t::connect;
    }
    voice_ = voice_t::receive;
    voicesent_.clear();
    // The method's bits per sample give the bytes of one slice of sound.
    std::string const vsm = settings_["+VSM"];
    std::uint32_t const method = std::uint32_t(std::strtoul(vsm.c_str(), nullptr, 10));
    std::uint32_t bits = 8;
    if (method == 129 || method == 132 || method == 141) bits = 4;
    if (method == 140) bits = 2;
    // 8 bits give 160 bytes for 20 ms of sound, 4 bits 80 and 2 bits 40.
    std::size_t const slice = std::size_t(8000) * bits / 8 * slicems / 1000;
    std::uint64_t at = 0;
    for (std::size_t from = 0; from < recording_.size(); from += slice) {
        at += slicems;
        std::string const raw = recording_.substr(from, slice);
        // The whole recording is queued now: 400 bytes at 8 bits give slices of 160, 160 and 80
        // bytes, due after 20, 40 and 60 ms. raw goes along because doubled DLEs must not count as
        // voice bytes.
        queue(shielded(raw), scaled(at), duekind_t::voice, raw);
    }
    return result_t::connect;
}

void simmodem_t::endvoice() {
    voice_ = voice_t::none;
    dleheld_ = false;
    changed_.notify_all();
}

void simmodem_t::voicebyte(char c) {
    if (!dleheld_) {
        if (c == DLE) {
            // Kept between calls, so a DLE and its code may arrive in separate reads.
            dleheld_ = true;
        } else if (voice_ == voice_t::transmit) {
            voicetaken_ += c;
        }
        return;
    }
    dleheld_ = false;
    if (voice_ == voice_t::transmit) {
        if (c == DLE) {
            voicetaken_ += DLE;
        } else if (c == SUB) {
            // DLE SUB stands for two DLE bytes of data: 10 10 yields one DLE, 10 1A yields two.
            voicetaken_ += std::string(2, DLE);
        } else if (c == CAN) {
            ++cancels_;
        } else if (c == ETX) {
            txended_ = true;
            endvoice();
            emit(resulttext(result_t::ok));
        }
        return;
    }
    // Receiving: the port's stop codes end the stream; the data not yet
    // sent is dropped, then the end of data and the result follow.
    if (c == '!' || c == ESC) {
        // Must come before the end mark, or slices still due would follow DLE ETX on the line.
        dropdue(duekind_t::voice);
        endvoice();
        emit(std::string{DLE, ETX} + resulttext(result_t::ok));
    }
}

}  // namespace vmsim
