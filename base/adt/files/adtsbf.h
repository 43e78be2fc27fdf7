// strmbuf_t: a window of bytes onto a file. The bytes are the buffer; beside
// them the window keeps the file position of its first byte, how many bytes
// were loaded from the file, the end of the valid bytes, a cursor inside the
// window and a word of flags. It never touches a file itself: the file
// cursor (finger_t) derives from it and the buffered file moves and fills it.
#pragma once

#include "adt/types/adtbuf.h"

namespace kvn {

class KVN_API strmbuf_t : public buffer_t {
    KVN_IDENTITY(tid_strmbuf)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared window without bytes.
    static strmbuf_t const & sample();

    // No window; every field 0.
    strmbuf_t() noexcept : count_(0), mark_(0), flags_(0), bpos_(0), fpos_(0) {}
    // A zero-filled window of size bytes at file position fpos, nothing
    // loaded.
    strmbuf_t(std::uint32_t size, ucard_t const & fpos);
    // The buffer is the window, all of it loaded and valid.
    strmbuf_t(buffer_t const & bytes, ucard_t const & fpos) noexcept;
    strmbuf_t(strmbuf_t const & other) noexcept = default;
    strmbuf_t & operator=(strmbuf_t const & other) noexcept = default;
    ~strmbuf_t() override;

    // ---- fields and what derives from them ----
    std::uint32_t getcount() const noexcept { return count_; }
    std::uint32_t getmark() const noexcept { return mark_; }
    std::uint32_t getflags() const noexcept { return flags_; }
    std::uint32_t getbpos() const noexcept { return bpos_; }
    ucard_t const & getfpos() const noexcept { return fpos_; }
    // The window's size in bytes.
    std::uint32_t getwindow() const noexcept { return getsize(); }
    // The cursor's file position, fpos + bpos.
    ucard_t getpos() const noexcept { return fpos_ + bpos_; }
    // The file position just past the valid bytes, fpos + mark.
    ucard_t getendp() const noexcept { return fpos_ + mark_; }
    // Bytes that can still be written into the window from the cursor.
    std::uint32_t getroom() const noexcept { return getsize() - bpos_; }
    // Bytes that can still be read from the window from the cursor.
    std::uint32_t getavail() const noexcept { return mark_ - bpos_; }
    buffer_t const & getbuffer() const noexcept { return *this; }

    // ---- flags, numbered 0 to 31; 32 and above raise err_index ----
    bool getflag(std::uint32_t n) const { return (flags_ & getmask(n)) != 0; }
    void setflag(std::uint32_t n, bool on);
    static std::uint32_t getmask(std::uint32_t n);
    // Replaces the whole word.
    void setflags(std::uint32_t word) noexcept { flags_ = word; }

    // ---- bytes of the window below mark ----
    bool isindex(std::uint32_t i) const noexcept { return i < mark_; }
    // Raises err_index unless isindex(i).
    void chkindex(std::uint32_t i) const;
    unsigned char getbyte(std::uint32_t i) const;
    void setbyte(std::uint32_t i, unsigned char b);

    // ---- moving the window and the cursor ----
    // The window becomes n bytes; the bytes it keeps stay.
    void setsize(std::uint32_t n);
    // False when n exceeds the window; otherwise count = n and mark is
    // raised to it.
    bool setcount(std::uint32_t n) noexcept;
    // False when n exceeds the window; otherwise bpos = n and mark is raised
    // to it.
    bool setbpos(std::uint32_t n) noexcept;
    // A new file position drops mark to max(count, bpos); the same position
    // changes nothing.
    void setfpos(ucard_t const & p) noexcept;
    // setbpos(n), then, only when it succeeded, setfpos(p).
    bool setfbpos(ucard_t const & p, std::uint32_t n) noexcept;
    // The cursor moves forward n bytes; false, unchanged, past the window.
    bool forward(std::uint32_t n) noexcept;
    // The cursor moves back n bytes; false, unchanged, before the window.
    bool backward(std::uint32_t n) noexcept;
    // Raise bpos or count to n; true without change when already at least n.
    // False when n exceeds the window.
    bool stretchbpos(std::uint32_t n) noexcept { return n <= bpos_ || setbpos(n); }
    bool stretchcount(std::uint32_t n) noexcept { return n <= count_ || setcount(n); }

    // The windows' bytes as buffers; the positions do not count.
    bias_t comparewith(strmbuf_t const & other) const noexcept { return buffer_t::comparewith(other); }
    static bias_t compare(strmbuf_t const & a, strmbuf_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(strmbuf_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(strmbuf_t const & o) const noexcept { return !comparewith(o).eq(); }

    // Not serialisable: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The window's first byte and the byte at the cursor, writable (the
    // window is made private first) and read-only. REQUIRES: a window.
    unsigned char * getfptr() { return static_cast<unsigned char *>(getptr()); }
    unsigned char const * getfhdl() const { return static_cast<unsigned char const *>(gethdl()); }
    unsigned char * getbptr() { return getfptr() + bpos_; }
    unsigned char const * getbhdl() const { return getfhdl() + bpos_; }
    // The window moves to file position fpos with count bytes loaded, all of
    // them valid, and the cursor at its start. REQUIRES: count within the
    // window.
    void place(ucard_t const & fpos, std::uint32_t count) noexcept;

private:
    std::uint32_t count_;
    std::uint32_t mark_;
    std::uint32_t flags_;
    std::uint32_t bpos_;
    ucard_t fpos_;
};

}  // namespace kvn
