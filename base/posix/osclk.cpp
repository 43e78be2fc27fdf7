// The clock, the local time zone and the process environment.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "posix/osbody.h"
#include "posix/oscall.h"

extern char ** environ;

namespace kvn::os {

namespace {

// getenv, setenv, unsetenv, environ and tzset share the C library's
// environment without a guard of their own, and tzset rewrites the zone
// state that gmtime_r and localtime_r read (the zone names their results
// point at among it); every use of these goes through this one lock.
std::mutex & envlock() {
    static std::mutex m;
    return m;
}

bool isvarname(std::string const & name) noexcept {
    return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

bool utcnow(utcparts_t & parts) noexcept {
    timespec ts{};
    if (sys::clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
    tm t{};
    {
        std::lock_guard<std::mutex> hold(envlock());
        if (sys::gmtime_r(&ts.tv_sec, &t) == nullptr) return false;
    }
    parts.year = static_cast<std::int32_t>(t.tm_year) + 1900;
    parts.month = static_cast<std::uint8_t>(t.tm_mon + 1);
    parts.day = static_cast<std::uint8_t>(t.tm_mday);
    parts.hour = static_cast<std::uint8_t>(t.tm_hour);
    parts.minute = static_cast<std::uint8_t>(t.tm_min);
    parts.second = static_cast<std::uint8_t>(t.tm_sec);
    parts.millisec = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
    return true;
}

std::int64_t utcmillisec() noexcept {
    timespec ts{};
    sys::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool zoneoffset(std::int64_t utcseconds, std::int32_t & offset) noexcept {
    time_t at = static_cast<time_t>(utcseconds);
    tm t{};
    {
        std::lock_guard<std::mutex> hold(envlock());
        // localtime_r need not look at TZ again; tzset makes it.
        tzset();
        if (sys::localtime_r(&at, &t) == nullptr) return false;
    }
    offset = static_cast<std::int32_t>(t.tm_gmtoff);
    return true;
}

bool envget(std::string const & name, std::string & value) {
    if (!isvarname(name)) return false;
    std::lock_guard<std::mutex> hold(envlock());
    char const * v = getenv(name.c_str());
    if (v == nullptr) return false;
    value.assign(v);
    return true;
}

bool envset(std::string const & name, std::string const & value) {
    if (!isvarname(name) || value.find('\0') != std::string::npos) return false;
    std::lock_guard<std::mutex> hold(envlock());
    return sys::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool envunset(std::string const & name) {
    if (!isvarname(name)) return false;
    std::lock_guard<std::mutex> hold(envlock());
    return sys::unsetenv(name.c_str()) == 0;
}

std::vector<std::string> envblock() {
    std::vector<std::string> entries;
    std::lock_guard<std::mutex> hold(envlock());
    for (char ** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    return entries;
}

}  // namespace kvn::os
