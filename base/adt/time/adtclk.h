// The portable side of the clock, the local time zone and the process
// environment. The date class takes the current UTC time and the local zone
// from sysclock_t; the environment classes (property_t, environ_t) and the
// process and child-program bodies read and write variables through
// sysenv_t. Environment texts are strings of 2-byte characters; the process
// holds them as UTF-8 bytes, and bytes that are not UTF-8 survive a read and
// a write back unchanged.
#pragma once

#include <string>

#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API sysclock_t : public system_t {
public:
    // The local zone's offset in days, local time minus UTC (east of
    // Greenwich is positive; one minute is 1/1440 day), daylight time
    // applied while in force. False when the zone cannot be read.
    static bool getsystz(double & bias) noexcept;
    // The same at the UTC moment utcseconds (seconds since 1970-01-01).
    static bool getzonebias(std::int64_t utcseconds, double & bias) noexcept;
    // getsystz as a value; raises err_range when the zone cannot be read.
    static double getsystz();

    // The current UTC time in its parts (the weekday is not given); true.
    // Raises err_range when the system clock cannot be read.
    static bool getutctime(std::int32_t & year, std::uint8_t & month, std::uint8_t & day, std::uint8_t & hour,
                           std::uint8_t & minute, std::uint8_t & second, std::uint16_t & millisec);
};

// Receives the entries of the environment block one at a time.
class KVN_API envsink_t {
public:
    virtual ~envsink_t();
    virtual void onvar(string_t const & name, string_t const & value) = 0;
};

class KVN_API sysenv_t : public system_t {
public:
    // The value of the variable name as a 2-byte string (an empty value is a
    // value). False when name is empty, holds "=", or the variable is not
    // set; value is then unchanged.
    static bool getvar(string_t const & name, string_t & value);
    // Sets the variable to value, or removes it when value is empty. False
    // when name is empty or holds "=", when either holds a zero character,
    // or when the system refuses.
    static bool setvar(string_t const & name, string_t const & value);
    // Removes the variable; true when it is not set afterwards.
    static bool delvar(string_t const & name);
    // Hands every entry of the environment block to sink in block order and
    // answers how many there were. An entry's name ends at the first "="
    // that is not its first character; its value is the rest after it.
    static std::uint32_t getblock(envsink_t & sink);
    // Removes every variable with a non-empty name; answers how many
    // removals failed.
    static std::uint32_t clearall();

    // The text conversions behind the operations above: UTF-8 bytes to a
    // 2-byte string (a byte that is not part of a UTF-8 sequence becomes the
    // lone code 0xDC00 plus the byte) and back (such a code becomes its
    // byte again; the codes of 1- and 4-byte strings are code points).
    // toutf8 is false, out unchanged, for a text holding a zero character.
    static string_t fromutf8(std::string const & bytes);
    static bool toutf8(string_t const & text, std::string & out);
};

}  // namespace kvn
