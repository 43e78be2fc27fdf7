// The library's empty root classes and the static helpers every part uses:
// the one path by which a violated precondition is reported (raise), big-
// endian packing of integers, range and power-of-two helpers and the
// validators of small enumeration codes.
#pragma once

#include "adt/types/adtdef.h"

namespace kvn {

// The library-wide error codes. They are categories, not messages; handlers
// decide by the code alone.
enum errcode_t : std::uint32_t {
    err_inuse = 0x80000001,      // already open, connected, registered or in use
    err_empty = 0x80000002,      // no data, no peer, an empty value where one is needed
    err_state = 0x80000003,      // the object's state or a value fails a precondition
    err_typeid = 0x80000004,     // type number out of range or not registered
    err_range = 0x80000005,      // argument out of range
    err_index = 0x80000007,      // index out of range
    err_format = 0x80000008,     // a type list or number format the operation does not accept
    err_noserial = 0x80000009,   // type not serialisable
    err_shape = 0x8000000B,      // array shapes do not fit
    err_reclen = 0x8000000C,     // length not a whole number of records
    err_type = 0x8000000D,       // wrong type
    err_traits = 0x8000000E,     // operands whose traits differ
    err_notimpl = 0x8000000F,    // operation not implemented
    err_schedule = 0x80000010,   // a range outside a schedule's permitted set
    err_notfound = 0x80000011,   // a named item not found
    err_position = 0x80000013,   // a container position not valid here
    err_notopen = 0x80000015,    // not opened, connected or started
    err_nilstate = 0x80000016,   // opaque value or token in the wrong nil state
    err_shared = 0x80000017,     // a cached node or page still shared
    err_filemode = 0x80000018,   // file not in the required flat or text mode
    err_narrow = 0x80000019,     // text cannot be narrowed or widened
    err_noalt = 0x8000001A,      // missing alternative slot of a search tree
    err_unordered = 0x8000001B,  // keys that cannot be ordered
    err_active = 0x8000001C,     // already started, active, paused, stopped
    err_access = 0x8000001D,     // access to shared memory not granted
    err_noroom = 0x8000001E,     // no room: full, cannot grow, overflow
    err_noblock = 0x8000001F,    // memory block cannot be created or cloned
    err_lastlevel = 0x80000020,  // pop of the last level of a data buffer
    err_bounds = 0x80000050,     // array dimensions or bounds do not fit
    err_nilhdl = 0x80000053,     // use of a nil handle
    err_nilread = 0x80000054,    // read of a nil handle, or handle not holding the object
    err_nofield = 0x80000055,    // record field missing or not a key
    err_norow = 0x80000056,      // record or row not held, or of the wrong kind
    err_duplicate = 0x80000059,  // duplicate refused on insertion
    err_quiet = 0x81000000,      // end the work in hand quietly
    err_rerun = 0x81000001,      // abandon the work in hand and carry on (no code given)
};

class file_t;

// The empty root of the library's value temporaries and helpers.
class KVN_API system_t {
public:
    static constexpr typeid_t getdt() noexcept { return tid_none; }

    // Throws error_t carrying the file name, line, code and message
    // identifier. Never returns.
    [[noreturn]] static void raise(char const * file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid = 0);

    // The machine's byte order: always little-endian here.
    static byteorder_t getbyteorder() noexcept { return bo_little; }

    // Big-endian packing: the first byte is the most significant.
    // REQUIRES: bytes not null, n <= 4 (b2xw, xw2b) or n <= 8 (b2uc, uc2b);
    // otherwise raises err_index.
    static std::uint32_t b2xw(unsigned char const * bytes, std::uint32_t n);
    static unsigned char * xw2b(std::uint32_t value, unsigned char * bytes, std::uint32_t n);
    static ucard_t b2uc(unsigned char const * bytes, std::uint32_t n);
    static unsigned char * uc2b(ucard_t value, unsigned char * bytes, std::uint32_t n);

    // The mask of the low n bytes of a 32-bit word (n from 0 to 4).
    static std::uint32_t getwdmask(std::uint32_t n) noexcept;

    // True when at most one bit is set; the signed form tests the magnitude.
    static bool powotxw(std::uint32_t v) noexcept;
    static bool powotxi(std::int32_t v) noexcept;
    static bool powotcard(ucard_t v) noexcept;

    static std::uint32_t largerxw(std::uint32_t a, std::uint32_t b) noexcept { return a > b ? a : b; }
    static std::int32_t largerxi(std::int32_t a, std::int32_t b) noexcept { return a > b ? a : b; }
    static ucard_t largercard(ucard_t a, ucard_t b) noexcept { return a > b ? a : b; }
    static std::uint32_t smallerxw(std::uint32_t a, std::uint32_t b) noexcept { return a < b ? a : b; }
    static std::int32_t smallerxi(std::int32_t a, std::int32_t b) noexcept { return a < b ? a : b; }
    static ucard_t smallercard(ucard_t a, ucard_t b) noexcept { return a < b ? a : b; }

    // How many values lie between a and b, both included (distance plus 1,
    // in unsigned arithmetic, so the whole 32-bit range wraps to 0).
    static std::uint32_t abscountxw(std::uint32_t a, std::uint32_t b) noexcept;
    static std::uint32_t abscountxi(std::int32_t a, std::int32_t b) noexcept;
    static ucard_t abscountcard(ucard_t a, ucard_t b) noexcept;

    // True when v does not fit a 32-bit value below all ones.
    static bool hugecard(ucard_t v) noexcept { return v >= 0xFFFFFFFFull; }

    // Validators of enumeration codes.
    static bool isbyteo(std::uint32_t v) noexcept { return v <= 2; }
    static bool isutf(std::uint32_t v) noexcept { return v <= 2; }
    static bool issqo(std::uint32_t v) noexcept { return v <= 2; }
    static bool issod(std::uint32_t v) noexcept { return v <= 2; }
    static bool iscmp(std::uint32_t v) noexcept { return v <= 3; }
    static bool isupa(std::uint32_t v) noexcept { return v < 21; }
    static bool isepa(std::uint32_t v) noexcept { return v < 12; }
    static bool isspa(std::uint32_t v) noexcept { return v < 7; }

    // The time since the system started, in milliseconds, not seconds (a
    // monotonic count that goes on across suspend where the system has
    // one): ms receives it. Always true.
    static bool getuptime(ucard_t & ms) noexcept;

    // The running program's executable: its folder and name set on f. False,
    // f unchanged, when the process cannot tell them. (Defined with the
    // process, which knows the executable.)
    static bool getexefile(file_t & f);

    static void skip() noexcept {}
};

// Empty roots without a type of their own.
class KVN_API rtti_t : public system_t {
public:
    static constexpr typeid_t getdt() noexcept { return tid_none; }
};

class KVN_API storage_t : public system_t {
public:
    static constexpr typeid_t getdt() noexcept { return tid_none; }
};

class KVN_API object_t : public system_t {
public:
    static constexpr typeid_t getdt() noexcept { return tid_none; }
};

}  // namespace kvn

// Raises the library error with this source's name and line.
#define KVN_RAISE(code) ::kvn::system_t::raise(__FILE__, __LINE__, (code), 0)
