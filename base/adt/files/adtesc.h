// esckeys_t: the decoder of the bytes a terminal sends for its keyboard and
// mouse. It turns characters, control codes, the ANSI and xterm escape
// sequences of cursor, editing and function keys (with their modifier
// parameters) and xterm mouse reports (SGR and the older byte form) into
// console events as the console driver hands them out: each key a press and
// a release with the PC keyboard's set-1 scan-code sequence, the character
// and the modifier word; each mouse report the cell, the buttons held, the
// modifiers and the wheel or motion action. The console driver feeds it what
// the terminal delivers; any byte sequence is safe to feed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "adt/files/adtcin.h"

namespace kvn {

class KVN_API esckeys_t {
public:
    // An escape sequence longer than this is not one the decoder knows: its
    // bytes are dropped up to its final byte.
    static constexpr std::size_t maxsequence = 48;

    // Modifier bits of key and mouse events.
    static constexpr std::uint32_t mod_leftalt = 1;
    static constexpr std::uint32_t mod_leftctrl = 4;
    static constexpr std::uint32_t mod_shift = 16;

    // Decodes n bytes after what came before; every complete key or mouse
    // report appends its events to out. An unfinished escape sequence or
    // character waits for the next bytes.
    void feed(void const * bytes, std::size_t n, std::vector<cinevent_t> & out);
    // Takes what waits as it stands, when no more bytes have come: a lone
    // ESC is the Escape key, ESC and a character that character with Alt,
    // and the bytes of an unfinished sequence are decoded one by one.
    void flush(std::vector<cinevent_t> & out);
    bool haspending() const noexcept { return !pending_.empty(); }
    // The bytes of an unfinished item held back: never more than the
    // longest sequence.
    std::size_t getpending() const noexcept { return pending_.size(); }
    // The mouse buttons the decoder believes held (left 1, middle 2, right 4).
    std::uint32_t getbuttons() const noexcept { return held_; }
    // Forgets what waits and the buttons held.
    void reset() noexcept;

    // The key for a character typed on a US PC keyboard: its set-1 scan
    // code and whether Shift gives it; false for a character without a key.
    static bool scanofchar(std::uint32_t ch, std::uint32_t & scan, bool & shift) noexcept;
    // The other way: the character of the character key with set-1 scan
    // code scan, shifted by Shift, and by Caps Lock for a letter; shifted
    // tells which. False for a code that is not a character key.
    static bool charofscan(std::uint32_t scan, bool shift, bool caps, std::uint32_t & ch, bool & shifted) noexcept;

private:
    enum class step_t { done, more, bad };

    // One complete item from the front of pending_ at at; the bytes it used.
    step_t decode(std::size_t at, std::size_t & used, bool final, std::vector<cinevent_t> & out);
    step_t decodecsi(std::size_t at, std::size_t & used, std::vector<cinevent_t> & out);
    step_t decodess3(std::size_t at, std::size_t & used, std::vector<cinevent_t> & out);
    step_t decodeutf8(std::size_t at, std::size_t & used, bool final, std::vector<cinevent_t> & out);
    void decodebyte(unsigned char b, std::uint32_t extra, std::vector<cinevent_t> & out);
    void mouse(std::uint32_t code, std::int32_t column, std::int32_t row, bool release, std::vector<cinevent_t> & out);

    std::string pending_;
    std::uint32_t held_ = 0;
    bool skipping_ = false;  // inside an overlong sequence
};

// A key press and its release: the events the console driver hands out for
// one key, before its key map (scan is the press's sequence).
KVN_API void pushkey(std::vector<cinevent_t> & out, std::uint32_t ch, std::uint32_t scan, std::uint32_t modifiers);

}  // namespace kvn
