// token_t: the holder of one open operating-system object (a descriptor, a
// thread, a loaded library ...). Every object of the library that keeps
// something open keeps it in a token. A token owns what it holds: copying a
// token duplicates the object by its kind, releasing (clearing, giving new
// data, assigning over, destroying) closes it by its kind, so exactly one
// token closes each object.
#pragma once

#include "adt/types/adtbia.h"

namespace kvn {

// The three words of a token: who opened the object, the object itself and
// its kind (the knob).
struct tokendata_t {
    void const * owner;   // the library object that opened it; only it closes
    void const * handle;  // the system object held; 0 means none
    std::uint32_t knob;   // the kind, below
};

// The kinds of objects tokens hold. Descriptors are held as the descriptor
// plus one (token_t::fromfd), so that descriptor 0 is not the nil handle.
enum tokenknob_t : std::uint32_t {
    tok_standard = 0,   // a standard or console descriptor the process owns; never closed
    tok_serial = 1,     // serial port
    tok_file = 2,       // file
    tok_namedpipe = 3,  // named pipe
    tok_pipe = 4,       // anonymous pipe end
    tok_socket = 5,     // socket
    tok_segment = 7,    // named shared-memory segment
    tok_volume = 9,     // volume lock
    tok_library = 10,   // loaded library: the handle is the loader's, not a descriptor
    tok_process = 11,   // child process
    tok_mapping = 12,   // file mapping
    tok_event = 13,     // named event
    // A thread: the knob is this mark plus the thread's id, so that a small
    // id can never be taken for one of the kinds above.
    tok_thread = 0x40000000,
};

class KVN_API token_t {
    KVN_RECORD_IDENTITY(tid_token)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared nil token.
    static token_t const & sample();
    static token_t nil() noexcept { return token_t(); }

    // Nil: all three words zero.
    token_t() noexcept : data_{nullptr, nullptr, 0} {}
    // Takes the words as they are: the token now owns that object.
    explicit token_t(tokendata_t const & data) noexcept : data_(data) {}
    // Starts nil, then holds a duplicate of the other's object (same owner
    // and kind). A failed duplicate leaves the handle 0: the copy is nil.
    token_t(token_t const & other) noexcept;
    // Releases what it holds, then duplicates the other's object.
    token_t & operator=(token_t const & other) noexcept;
    ~token_t() { release(); }

    // Releases what it holds, then takes the words as they are.
    void setdata(tokendata_t const & data) noexcept;
    tokendata_t const & getdata() const noexcept { return data_; }
    // Releases what it holds; the token is nil afterwards.
    void nilify() noexcept { release(); }
    // Exchanges the words of two tokens: nothing is duplicated or closed.
    void swap(token_t & other) noexcept;

    bool isnil() const noexcept { return data_.handle == nullptr; }
    bool isnotnil() const noexcept { return data_.handle != nullptr; }
    // Raise err_nilstate when the token is not nil / is nil.
    void chkisnil() const;
    void chkisnotnil() const;

    void const * getowner() const noexcept { return data_.owner; }
    void const * gethandle() const noexcept { return data_.handle; }
    std::uint32_t getknob() const noexcept { return data_.knob; }

    // The handle word that holds descriptor fd, and the descriptor a handle
    // word holds (-1 for the nil handle).
    static void const * fromfd(std::int32_t fd) noexcept;
    static std::int32_t tofd(void const * handle) noexcept;

    // Tokens are not stored: both do nothing and answer false.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

    // The handles, then the owners, then the knobs, as unsigned numbers.
    bias_t comparewith(token_t const & other) const noexcept;
    static bias_t compare(token_t const & a, token_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(token_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(token_t const & o) const noexcept { return !comparewith(o).eq(); }

    // The two bodies behind copying and releasing, chosen by the knob.
    // osduplicate answers the new handle, 0 on failure; it may change the
    // knob of the copy. osrelease answers whether the close succeeded.
    static void const * osduplicate(void const * owner, void const * handle, std::uint32_t & knob) noexcept;
    static bool osrelease(void const * owner, void const * handle, std::uint32_t knob) noexcept;

protected:
    // Closes the held object by its knob (a failed close is not reported)
    // and zeroes the three words.
    void release() noexcept;
    // release(), then owner and knob of other and a duplicate of its object.
    void duplicate(token_t const & other) noexcept;

private:
    tokendata_t data_;
};

}  // namespace kvn
