// The terminal's keyboard and mouse bytes as console events.
//
// Keys are told apart by the sequences xterm and the Linux console send:
// CSI (ESC [) and SS3 (ESC O) sequences for cursor, editing and function
// keys, with an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta
// 8); ESC before a character for Alt; control codes for Ctrl with a letter.
// Mouse reports are xterm's SGR form (ESC [ < b ; x ; y M or m) and the
// older byte form (ESC [ M b x y).
#include "adt/files/adtesc.h"

#include <cstring>

namespace kvn {

namespace {

constexpr unsigned char esc = 0x1B;

// Set-1 scan codes of the keys without a character.
constexpr std::uint32_t sc_escape = 0x01;
constexpr std::uint32_t sc_backspace = 0x0E;
constexpr std::uint32_t sc_tab = 0x0F;
constexpr std::uint32_t sc_enter = 0x1C;
constexpr std::uint32_t sc_space = 0x39;
constexpr std::uint32_t sc_f1 = 0x3B;
constexpr std::uint32_t sc_f11 = 0x57;
constexpr std::uint32_t sc_f12 = 0x58;
constexpr std::uint32_t sc_keypad5 = 0x4C;
constexpr std::uint32_t sc_home = 0xE047;
constexpr std::uint32_t sc_up = 0xE048;
constexpr std::uint32_t sc_pageup = 0xE049;
constexpr std::uint32_t sc_left = 0xE04B;
constexpr std::uint32_t sc_right = 0xE04D;
constexpr std::uint32_t sc_end = 0xE04F;
constexpr std::uint32_t sc_down = 0xE050;
constexpr std::uint32_t sc_pagedown = 0xE051;
constexpr std::uint32_t sc_insert = 0xE052;
constexpr std::uint32_t sc_delete = 0xE053;
constexpr std::uint32_t sc_padenter = 0xE01C;

// The character keys of the US layout: each row of keys from its first
// scan code, unshifted and shifted.
struct keyrow_t {
    std::uint32_t first;
    char const * plain;
    char const * shifted;
};
constexpr keyrow_t keyrows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// The function-key number of a "CSI n ~" sequence (F1 is 1), 0 for none.
std::uint32_t fkeyoftilde(std::uint32_t n) noexcept {
    if (n >= 11 && n <= 15) return n - 10;
    if (n >= 17 && n <= 21) return n - 11;
    if (n == 23 || n == 24) return n - 12;
    return 0;
}

std::uint32_t scanoffkey(std::uint32_t f) noexcept {
    if (f <= 10) return sc_f1 + f - 1;
    return f == 11 ? sc_f11 : sc_f12;
}

// The console's modifier word from xterm's modifier parameter.
// The key of a cursor or function-key sequence's final byte, shared by the
// CSI and SS3 forms; 0 for none.
std::uint32_t scanoffinal(unsigned char fin) noexcept {
    switch (fin) {
        case 'A':
            return sc_up;
        case 'B':
            return sc_down;
        case 'C':
            return sc_right;
        case 'D':
            return sc_left;
        case 'H':
            return sc_home;
        case 'F':
            return sc_end;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return sc_f1 + (fin - 'P');
        default:
            return 0;
    }
}

std::uint32_t modsofparam(std::uint32_t p) noexcept {
    if (p < 2) return 0;
    std::uint32_t const bits = p - 1;
    std::uint32_t m = 0;
    if (bits & 1) m |= esckeys_t::mod_shift;
    if (bits & (2 | 8)) m |= esckeys_t::mod_leftalt;
    if (bits & 4) m |= esckeys_t::mod_leftctrl;
    return m;
}

bool isfinal(unsigned char b) noexcept { return b >= 0x40 && b <= 0x7E; }
bool isparam(unsigned char b) noexcept { return b >= 0x20 && b <= 0x3F; }

// The decimal parameters of a sequence, at most a few, each capped.
struct params_t {
    std::uint32_t v[4] = {0, 0, 0, 0};
    std::uint32_t n = 0;
    bool seen = false;
};

params_t parseparams(std::string const & s, std::size_t from, std::size_t to) {
    params_t p;
    std::uint32_t cur = 0;
    bool any = false;
    for (std::size_t i = from; i < to; ++i) {
        unsigned char const b = static_cast<unsigned char>(s[i]);
        if (b >= '0' && b <= '9') {
            if (cur < 100000) cur = cur * 10 + (b - '0');
            any = true;
        } else if (b == ';') {
            if (p.n < 4) p.v[p.n] = cur;
            ++p.n;
            cur = 0;
            any = false;
        }
    }
    if (any || p.n > 0) {
        if (p.n < 4) p.v[p.n] = cur;
        ++p.n;
    }
    p.seen = p.n > 0;
    return p;
}

}  // namespace

void pushkey(std::vector<cinevent_t> & out, std::uint32_t ch, std::uint32_t scan, std::uint32_t modifiers) {
    bool const extended = (scan >> 8) == 0xE0;
    cinkey_t key{};
    key.ch = ch;
    key.keycode = 0;
    key.state = 6u | 1u | (extended ? 8u : 0u);
    key.repeat = 0;
    key.scan = scan;
    key.printable = 2;
    key.modifiers = modifiers;
    cindetail_t d{};
    d.setkey(key);
    out.push_back(cinevent_t(cik_key, d));
    key.state &= ~1u;
    key.scan = scan | 0x80u;
    d.setkey(key);
    out.push_back(cinevent_t(cik_key, d));
}

bool esckeys_t::scanofchar(std::uint32_t ch, std::uint32_t & scan, bool & shift) noexcept {
    if (ch == ' ') {
        scan = sc_space;
        shift = false;
        return true;
    }
    for (keyrow_t const & r : keyrows) {
        for (std::uint32_t i = 0; r.plain[i] != 0; ++i) {
            if (std::uint32_t(static_cast<unsigned char>(r.plain[i])) == ch) {
                scan = r.first + i;
                shift = false;
                return true;
            }
            if (std::uint32_t(static_cast<unsigned char>(r.shifted[i])) == ch) {
                scan = r.first + i;
                shift = true;
                return true;
            }
        }
    }
    return false;
}

bool esckeys_t::charofscan(std::uint32_t scan, bool shift, bool caps, std::uint32_t & ch, bool & shifted) noexcept {
    for (keyrow_t const & r : keyrows) {
        std::uint32_t const n = std::uint32_t(std::strlen(r.plain));
        if (scan < r.first || scan >= r.first + n) continue;
        std::uint32_t const i = scan - r.first;
        bool const letter = r.plain[i] >= 'a' && r.plain[i] <= 'z';
        shifted = shift || (letter && caps);
        ch = static_cast<unsigned char>(shifted ? r.shifted[i] : r.plain[i]);
        return true;
    }
    return false;
}

void esckeys_t::reset() noexcept {
    pending_.clear();
    skipping_ = false;
    held_ = 0;
}

void esckeys_t::decodebyte(unsigned char b, std::uint32_t extra, std::vector<cinevent_t> & out) {
    std::uint32_t scan = 0;
    bool shift = false;
    switch (b) {
        case 0x0D:
            pushkey(out, 13, sc_enter, extra);
            return;
        case 0x09:
            pushkey(out, 9, sc_tab, extra);
            return;
        case 0x7F:
        case 0x08:
            pushkey(out, 8, sc_backspace, extra);
            return;
        case esc:
            pushkey(out, 27, sc_escape, extra);
            return;
        case 0x00:
            pushkey(out, 0, sc_space, extra | mod_leftctrl);
            return;
        case 0x1C:
            pushkey(out, b, 0x2B, extra | mod_leftctrl);
            return;
        case 0x1D:
            pushkey(out, b, 0x1B, extra | mod_leftctrl);
            return;
        case 0x1E:
            pushkey(out, b, 0x07, extra | mod_leftctrl | mod_shift);
            return;
        case 0x1F:
            pushkey(out, b, 0x0C, extra | mod_leftctrl | mod_shift);
            return;
        default:
            break;
    }
    if (b < 0x20) {
        // Ctrl with a letter: the code is the letter's place in the alphabet.
        if (scanofchar(std::uint32_t('a' + b - 1), scan, shift)) pushkey(out, b, scan, extra | mod_leftctrl);
        return;
    }
    if (scanofchar(b, scan, shift)) pushkey(out, b, scan, extra | (shift ? mod_shift : 0u));
}

void esckeys_t::mouse(std::uint32_t code, std::int32_t column, std::int32_t row, bool release,
                      std::vector<cinevent_t> & out) {
    std::uint32_t mods = 0;
    if (code & 4) mods |= mod_shift;
    if (code & 8) mods |= mod_leftalt;
    if (code & 16) mods |= mod_leftctrl;
    std::uint32_t const button = code & 3;
    std::uint32_t const bit = button == 0 ? 1u : button == 1 ? 2u : button == 2 ? 4u : 0u;
    std::uint32_t action = 0;
    if (code & 64) {
        if (button > 1) return;  // sideways wheels have no place in the event
        action = button == 0 ? 32u : 64u;
    } else if (code & 32) {
        action = 4;
        if (bit == 0) held_ = 0;
    } else if (release || bit == 0) {
        held_ = bit == 0 ? 0 : held_ & ~bit;
    } else {
        held_ |= bit;
    }
    cindetail_t d{};
    d.words[0] = static_cast<std::uint32_t>(column);
    d.words[1] = static_cast<std::uint32_t>(row);
    d.words[3] = held_;
    d.words[4] = mods;
    d.words[5] = action;
    out.push_back(cinevent_t(cik_mouse, d));
}

esckeys_t::step_t esckeys_t::decodecsi(std::size_t at, std::size_t & used, std::vector<cinevent_t> & out) {
    // pending_[at] is ESC, pending_[at + 1] is '['.
    std::size_t const start = at + 2;
    std::size_t const size = pending_.size();
    if (start < size && pending_[start] == 'M') {
        // The byte form of a mouse report: three bytes follow.
        if (start + 3 >= size) return step_t::more;
        auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(pending_[start + i])); };
        used = 6;
        if (byte(1) < 32 || byte(2) < 33 || byte(3) < 33) return step_t::done;
        std::uint32_t const code = byte(1) - 32;
        mouse(code, std::int32_t(byte(2)) - 33, std::int32_t(byte(3)) - 33, (code & 3) == 3, out);
        return step_t::done;
    }
    std::size_t i = start;
    while (i < size && isparam(static_cast<unsigned char>(pending_[i]))) {
        if (i - at >= maxsequence) return step_t::bad;
        ++i;
    }
    // The loop above refuses a parameter byte past the limit, so a sequence
    // cut here may still end in a final byte: wait for it, as when the whole
    // sequence came at once.
    if (i >= size) return step_t::more;
    unsigned char const fin = static_cast<unsigned char>(pending_[i]);
    used = i + 1 - at;
    if (!isfinal(fin)) return step_t::done;  // a control byte inside: the sequence is dropped
    bool const sgr = start < i && pending_[start] == '<';
    params_t const p = parseparams(pending_, sgr ? start + 1 : start, i);
    if (sgr) {
        if ((fin == 'M' || fin == 'm') && p.n >= 3 && p.v[1] >= 1 && p.v[2] >= 1)
            mouse(p.v[0], std::int32_t(p.v[1] - 1), std::int32_t(p.v[2] - 1), fin == 'm', out);
        return step_t::done;
    }
    std::uint32_t const mods = p.n >= 2 ? modsofparam(p.v[1]) : 0;
    std::uint32_t scan = 0;
    switch (fin) {
        case 'E':
            scan = sc_keypad5;
            break;
        case 'Z':
            pushkey(out, 9, sc_tab, mod_shift | mods);
            return step_t::done;
        case '~': {
            std::uint32_t const n = p.n >= 1 ? p.v[0] : 0;
            static constexpr std::uint32_t editing[9] = {0,         sc_home,     sc_insert, sc_delete, sc_end,
                                                         sc_pageup, sc_pagedown, sc_home,   sc_end};
            if (n >= 1 && n <= 8)
                scan = editing[n];
            else if (std::uint32_t const f = fkeyoftilde(n); f != 0)
                scan = scanoffkey(f);
            break;
        }
        default:
            scan = scanoffinal(fin);
            break;
    }
    if (scan != 0) pushkey(out, 0, scan, mods);
    return step_t::done;
}

esckeys_t::step_t esckeys_t::decodess3(std::size_t at, std::size_t & used, std::vector<cinevent_t> & out) {
    std::size_t i = at + 2;
    std::size_t const size = pending_.size();
    while (i < size && pending_[i] >= '0' && pending_[i] <= '9') {
        if (i - at >= maxsequence) return step_t::bad;
        ++i;
    }
    if (i >= size) return step_t::more;
    unsigned char const fin = static_cast<unsigned char>(pending_[i]);
    used = i + 1 - at;
    params_t const p = parseparams(pending_, at + 2, i);
    std::uint32_t const mods = p.n >= 1 ? modsofparam(p.v[0]) : 0;
    std::uint32_t scan = 0;
    switch (fin) {
        case 'M':
            pushkey(out, 13, sc_padenter, mods);
            return step_t::done;
        default:
            scan = scanoffinal(fin);
            break;
    }
    if (scan != 0) pushkey(out, 0, scan, mods);
    return step_t::done;
}

esckeys_t::step_t esckeys_t::decodeutf8(std::size_t at, std::size_t & used, bool final, std::vector<cinevent_t> & out) {
    unsigned char const lead = static_cast<unsigned char>(pending_[at]);
    std::uint32_t len = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07u;
    } else {
        used = 1;  // not a lead byte: dropped
        return step_t::done;
    }
    for (std::uint32_t k = 1; k < len; ++k) {
        if (at + k >= pending_.size()) {
            if (!final) return step_t::more;
            used = k;
            return step_t::done;
        }
        unsigned char const c = static_cast<unsigned char>(pending_[at + k]);
        if ((c & 0xC0) != 0x80) {
            used = k;  // a broken sequence goes; the next byte starts afresh
            return step_t::done;
        }
        cp = (cp << 6) | (c & 0x3Fu);
    }
    used = len;
    bool const overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return step_t::done;
    // A character with no key of the PC keyboard: scan code 0.
    pushkey(out, cp, 0, 0);
    return step_t::done;
}

esckeys_t::step_t esckeys_t::decode(std::size_t at, std::size_t & used, bool final, std::vector<cinevent_t> & out) {
    unsigned char const b = static_cast<unsigned char>(pending_[at]);
    if (b >= 0x80) return decodeutf8(at, used, final, out);
    if (b != esc) {
        used = 1;
        decodebyte(b, 0, out);
        return step_t::done;
    }
    if (at + 1 >= pending_.size()) return step_t::more;
    unsigned char const next = static_cast<unsigned char>(pending_[at + 1]);
    step_t r = step_t::done;
    if (next == '[')
        r = decodecsi(at, used, out);
    else if (next == 'O')
        r = decodess3(at, used, out);
    else if (next == esc || next >= 0x80) {
        used = 1;
        decodebyte(esc, 0, out);
    } else {
        used = 2;
        decodebyte(next, mod_leftalt, out);
    }
    return r;
}

void esckeys_t::feed(void const * bytes, std::size_t n, std::vector<cinevent_t> & out) {
    pending_.append(static_cast<char const *>(bytes), n);
    std::size_t at = 0;
    while (at < pending_.size()) {
        if (skipping_) {
            // The rest of an overlong sequence: its parameter bytes and its
            // final byte go.
            unsigned char const b = static_cast<unsigned char>(pending_[at++]);
            if (!isparam(b)) skipping_ = false;
            continue;
        }
        std::size_t used = 0;
        step_t const r = decode(at, used, false, out);
        if (r == step_t::more) break;
        if (r == step_t::bad) {
            skipping_ = true;
            used = 2;
        }
        at += used;
    }
    pending_.erase(0, at);
}

void esckeys_t::flush(std::vector<cinevent_t> & out) {
    std::size_t at = 0;
    while (at < pending_.size()) {
        std::size_t used = 0;
        step_t const r = decode(at, used, true, out);
        if (r == step_t::done) {
            at += used;
            continue;
        }
        // An unfinished sequence: its ESC is the Escape key, or with one
        // character after it that character with Alt; the rest is read
        // byte by byte.
        unsigned char const b = static_cast<unsigned char>(pending_[at]);
        if (b == esc && at + 1 < pending_.size()) {
            decodebyte(static_cast<unsigned char>(pending_[at + 1]), mod_leftalt, out);
            at += 2;
        } else {
            decodebyte(b, 0, out);
            at += 1;
        }
    }
    pending_.clear();
}

}  // namespace kvn
