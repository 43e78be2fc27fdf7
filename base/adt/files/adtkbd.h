// keymap_t and kbdterm_t: the console's keyboard as a terminal. kbdterm_t
// presents the console's events as a seekable stream of 80-byte records,
// one cinevent_t a record: reading hands out what the console driver
// delivers, in arrival order; seeking and writing put events in front of the
// input or behind it, which is how the console device posts events to
// itself. Key events pass through a key map first: keymap_t turns the PC
// keyboard's scan codes into characters and key codes with the US layout,
// and a derived key map can change any of its steps.
#pragma once

#include <deque>

#include "adt/files/adtcdv.h"
#include "adt/files/adtcin.h"
#include "adt/handles/adttpl.h"

namespace kvn {

class KVN_API keymap_t : public object_t {
    KVN_ROOT_IDENTITY(tid_keymap)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static keymap_t const & sample();
    // The names, although the flags say the type is not comparable.
    static bias_t compare(keymap_t const & a, keymap_t const & b) { return a.comparewith(b); }

    // State bits of a mapped key.
    static constexpr std::uint32_t st_down = 1;
    static constexpr std::uint32_t st_char = 2;
    static constexpr std::uint32_t st_known = 4;
    static constexpr std::uint32_t st_extended = 8;

    keymap_t();
    explicit keymap_t(string_t const & name);
    keymap_t(keymap_t const & other) = default;
    keymap_t & operator=(keymap_t const & other) = default;
    virtual ~keymap_t();

    string_t const & getname() const noexcept { return name_; }
    bias_t comparewith(keymap_t const & other) const { return name_.comparewith(other.name_); }
    bool operator==(keymap_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(keymap_t const & o) const { return !comparewith(o).eq(); }

    // The chain: mapavkey, then printable from the character bit. False
    // makes the keyboard terminal skip the key.
    virtual bool mapkey(cinkey_t & key);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // Character keys; on to mapevkey for the others.
    virtual bool mapavkey(cinkey_t & key);
    // Known keys without a character; on to mapnvkey for the others.
    virtual bool mapevkey(cinkey_t & key);
    // The keypad; any other key is handed out as not known.
    virtual bool mapnvkey(cinkey_t & key);

private:
    string_t name_;
};

class KVN_API kbdterm_t : public conterm_t {
    KVN_IDENTITY(tid_kbdterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static kbdterm_t const & sample();
    static bias_t compare(kbdterm_t const &, kbdterm_t const &) noexcept { return bias_t(); }

    static constexpr std::uint32_t recordsize = 80;
    // The record number of the head when the terminal opens: the records
    // before it are room for events posted in front.
    static constexpr std::uint32_t firstrecord = 65536;

    kbdterm_t();
    explicit kbdterm_t(keymap_p const & keymap);
    kbdterm_t(kbdterm_t const & other);
    kbdterm_t & operator=(kbdterm_t const & other);
    ~kbdterm_t() override;

    bool operator==(kbdterm_t const & o) const { return terminal_t::comparewith(o).eq(); }
    bool operator!=(kbdterm_t const & o) const { return !terminal_t::comparewith(o).eq(); }

    keymap_p getkeymap() const;
    void setkeymap(keymap_p const & keymap);
    // The record number of the queue's head, and how many events wait.
    std::uint32_t getconsumed() const noexcept { return consumed_; }
    std::uint32_t getqueued() const noexcept { return std::uint32_t(queue_.size()); }

    bool isdirect() const override { return true; }
    std::uint32_t getrecsz() const override { return recordsize; }
    bias_t compareterm(terminal_t const & other) const override;
    // True only for 80; nothing is stored.
    bool setrecsz(std::uint32_t recsz) override { return recsz == recordsize; }
    // As the console terminal's; the queue goes with it.
    bool close() override;
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    // Empties the queue; the consumed count stays.
    bool commit() override;
    // Whole records only; a count below one record moves nothing. A write
    // overwrites the queued events from the cursor and appends what runs
    // past the last one.
    bool read(void * buffer, ucard_t & count) override;
    bool write(void const * buffer, ucard_t & count) override;
    // With room for a record: nothing changes. With none: the console's
    // unread input and the queue are discarded.
    bool resize(ucard_t const & size, bool keep) override;
    bool fseek(ucard_t const & position, ucard_t & result) override;
    bool rseek(ucard_t const & offset, ucard_t & result) override;
    // The key map's mapkey; the default key map is installed first when
    // none is set.
    virtual bool mapkey(cinkey_t & key);

protected:
    bool makequeue();
    bool freequeue();
    bool clearqueue();

private:
    // The queue position of the cursor: the head when nil.
    std::size_t cursorat() const noexcept { return hascursor_ ? cursor_ : 0; }
    void setcursor(std::size_t at) noexcept {
        cursor_ = at;
        hascursor_ = true;
    }

    std::size_t cursor_ = 0;
    bool hascursor_ = false;
    std::deque<cinevent_t> queue_;
    std::uint32_t consumed_ = 0;
    keymap_p keymap_;
};

}  // namespace kvn
