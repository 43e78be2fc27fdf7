// The clock, the local zone and the process environment, portable side.
#include "adt/time/adtclk.h"

#include <cstring>
#include <vector>

#include "posix/osbody.h"

namespace kvn {

// ---- clock and zone ----------------------------------------------------------

bool sysclock_t::getzonebias(std::int64_t utcseconds, double & bias) noexcept {
    std::int32_t offset = 0;
    if (!os::zoneoffset(utcseconds, offset)) return false;
    bias = static_cast<double>(offset) / 86400.0;
    return true;
}

bool sysclock_t::getsystz(double & bias) noexcept {
    std::int64_t ms = os::utcmillisec();
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return getzonebias(seconds, bias);
}

double sysclock_t::getsystz() {
    double bias = 0.0;
    if (!getsystz(bias)) KVN_RAISE(err_range);
    return bias;
}

bool sysclock_t::getutctime(std::int32_t & year, std::uint8_t & month, std::uint8_t & day, std::uint8_t & hour,
                            std::uint8_t & minute, std::uint8_t & second, std::uint16_t & millisec) {
    os::utcparts_t p{};
    if (!os::utcnow(p)) KVN_RAISE(err_range);
    year = p.year;
    month = p.month;
    day = p.day;
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisec = p.millisec;
    return true;
}

// ---- text conversion -----------------------------------------------------------

namespace {

constexpr std::uint32_t escapebase = 0xDC00;

bool iscont(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at s[i], and its code point;
// 0 when the bytes there are not one.
std::uint32_t decodeone(std::string const & s, std::size_t i, std::uint32_t & cp) noexcept {
    unsigned char const b0 = static_cast<unsigned char>(s[i]);
    std::size_t const left = s.size() - i;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || !iscont(at(1))) return 0;
        cp = (std::uint32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !iscont(at(1)) || !iscont(at(2))) return 0;
        if (b0 == 0xE0 && at(1) < 0xA0) return 0;  // overlong
        if (b0 == 0xED && at(1) > 0x9F) return 0;  // a surrogate
        cp = (std::uint32_t(b0 & 0x0F) << 12) | (std::uint32_t(at(1) & 0x3F) << 6) | (at(2) & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !iscont(at(1)) || !iscont(at(2)) || !iscont(at(3))) return 0;
        if (b0 == 0xF0 && at(1) < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && at(1) > 0x8F) return 0;  // past U+10FFFF
        cp = (std::uint32_t(b0 & 0x07) << 18) | (std::uint32_t(at(1) & 0x3F) << 12) |
             (std::uint32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
        return 4;
    }
    return 0;
}

void encodeone(std::uint32_t cp, std::string & out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isescape(std::uint32_t code) noexcept { return code >= escapebase + 0x80 && code <= escapebase + 0xFF; }

}  // namespace

string_t sysenv_t::fromutf8(std::string const & bytes) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t cp = 0;
        std::uint32_t n = decodeone(bytes, i, cp);
        if (n == 0) {
            units.push_back(static_cast<std::uint16_t>(escapebase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        i += n;
        if (cp < 0x10000) {
            units.push_back(static_cast<std::uint16_t>(cp));
        } else {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    void * chars = nullptr;
    string_t text(2, static_cast<std::uint32_t>(units.size()), chars);
    if (!units.empty()) std::memcpy(chars, units.data(), units.size() * sizeof(std::uint16_t));
    return text;
}

bool sysenv_t::toutf8(string_t const & text, std::string & out) {
    std::string bytes;
    std::uint32_t const n = text.getlength();
    std::uint32_t const width = text.getwidth();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t code = text.getord(i);
        if (code == 0) return false;
        if (isescape(code)) {
            bytes.push_back(static_cast<char>(code - escapebase));
            continue;
        }
        if (width == 2 && code >= 0xD800 && code <= 0xDBFF && i + 1 < n) {
            std::uint32_t low = text.getord(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                encodeone(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), bytes);
                ++i;
                continue;
            }
        }
        // A code past the last code point cannot be written as UTF-8.
        if (code > 0x10FFFF) return false;
        encodeone(code, bytes);
    }
    out.swap(bytes);
    return true;
}

// ---- environment -----------------------------------------------------------------

envsink_t::~envsink_t() = default;

bool sysenv_t::getvar(string_t const & name, string_t & value) {
    std::string key;
    std::string bytes;
    if (name.isempty() || !toutf8(name, key) || !os::envget(key, bytes)) return false;
    value = fromutf8(bytes);
    return true;
}

bool sysenv_t::setvar(string_t const & name, string_t const & value) {
    std::string key;
    if (name.isempty() || !toutf8(name, key)) return false;
    if (value.isempty()) return os::envunset(key);
    std::string bytes;
    return toutf8(value, bytes) && os::envset(key, bytes);
}

bool sysenv_t::delvar(string_t const & name) {
    std::string key;
    return !name.isempty() && toutf8(name, key) && os::envunset(key);
}

namespace {

// An entry's name runs to the first "=" that is not its first character.
std::size_t nameend(std::string const & entry) noexcept {
    std::size_t eq = entry.size() > 1 ? entry.find('=', 1) : std::string::npos;
    return eq == std::string::npos ? entry.size() : eq;
}

}  // namespace

std::uint32_t sysenv_t::getblock(envsink_t & sink) {
    std::vector<std::string> const entries = os::envblock();
    for (std::string const & e : entries) {
        std::size_t end = nameend(e);
        std::string value = end < e.size() ? e.substr(end + 1) : std::string();
        sink.onvar(fromutf8(e.substr(0, end)), fromutf8(value));
    }
    return static_cast<std::uint32_t>(entries.size());
}

std::uint32_t sysenv_t::clearall() {
    std::uint32_t failed = 0;
    for (std::string const & e : os::envblock()) {
        std::size_t end = nameend(e);
        if (end == 0) continue;
        if (!os::envunset(e.substr(0, end))) ++failed;
    }
    return failed;
}

}  // namespace kvn
