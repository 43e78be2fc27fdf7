// address_t: the library's network address, a small map of named text items
// (hive, user, password, host, port, path, query, fragment) with an address
// space and flags that steer binding and resolution. It is built from a
// service, a host and a port, or parsed from a URI-like path_t, and printed
// back to one. Listening sockets, socket terminals and the clients of the
// network services carry their addresses in this form.
#pragma once

#include "adt/containers/adtmap.h"
#include "adt/text/adtpth.h"

namespace kvn {

// The address spaces; they map to protocol families.
enum addrspace_t : std::uint32_t {
    asp_local = 0,
    asp_atm = 1,
    asp_osi = 2,
    asp_ipv4 = 3,
    asp_ipv6 = 4,
    asp_unspecified = 5,
};

// The items of an address, each a single bit so that a set of items is a
// mask.
enum addritem_t : std::uint32_t {
    adi_port = 1,
    adi_path = 2,
    adi_query = 4,
    adi_hive = 8,
    adi_host = 16,
    adi_user = 32,
    adi_password = 64,
    adi_fragment = 128,
    adi_all = 255,
};

// The flags that steer binding and resolution.
enum addrflag_t : std::uint32_t {
    adf_anyaddr = 1,    // bind or connect to the space's any-address, not the host
    adf_port0 = 2,      // port 0: the system chooses
    adf_reuse = 4,      // set the reuse-address option before binding
    adf_reuseport = 8,  // set the option that lets several sockets share the port
};

class KVN_API address_t : public map_t {
    KVN_IDENTITY(tid_address)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static address_t const & sample();
    // Not ordered through its descriptor: always undetermined.
    static bias_t compare(address_t const &, address_t const &) noexcept { return bias_t(); }

    // The token texts: 1 ":", 2 "@", 3 "?", 4 "#"; any other index the
    // empty text.
    static string_t const & gettoken(std::uint32_t i);

    // No items, flags 3 (any-address, port 0), space 3 (IPv4).
    address_t();
    address_t(addrspace_t space, std::uint32_t flags);
    // Flags and space, then setpath(path, space); a text that does not
    // parse leaves the address without items.
    address_t(path_t const & path, addrspace_t space, std::uint32_t flags);
    // Flags 0 and space 3, then setdetail.
    address_t(string_t const & service, string_t const & host, std::int32_t port, addrspace_t space,
              std::uint32_t flags);
    address_t(address_t const & other) = default;
    address_t & operator=(address_t const & other) = default;
    ~address_t() override;

    // The spaces first, then the full texts as paths (the password among
    // them, although the printed text never shows it).
    bias_t comparewith(address_t const & other) const;
    bool operator==(address_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(address_t const & o) const { return !comparewith(o).eq(); }

    std::uint32_t getflags() const noexcept { return flags_; }
    // True when any bit of the mask is set.
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    addrspace_t getspace() const noexcept { return space_; }
    bool hasspace(addrspace_t space) const noexcept { return space_ == space; }
    // err_state when not legal (never: every address is).
    void chkislegal() const;
    // err_traits when the address is of another space.
    void chkhasspace(addrspace_t space) const;

    // ---- the virtual operations ----
    virtual bool islegal() const { return true; }
    virtual void setflags(std::uint32_t flags) { flags_ = flags; }
    // Sets or clears the mask's bits.
    virtual void setflag(std::uint32_t mask, bool on);
    virtual void setspace(addrspace_t space) { space_ = space; }
    // Parses path into a copy of this address (items the text does not give
    // stay) and takes the copy on success. Only space 3 parses. Every item
    // is stored through update, so a text with an item it refuses does not
    // parse. False, the address unchanged, otherwise.
    virtual bool setpath(path_t const & path, addrspace_t space);
    // A new address of that space and flags holding host, port (decimal) and
    // hive (the service); replaces this one on success.
    virtual bool setdetail(string_t const & service, string_t const & host, std::int32_t port, addrspace_t space,
                           std::uint32_t flags);
    // Every item gone; flags and space stay.
    virtual void reset();
    // Stores the item's text, replacing an existing one. False, nothing
    // stored, for a text that the printed form would not read back as the
    // same item: a hive holding ":", "/", "?", "#" or "@"; an empty user or
    // one holding "/", ":", "?" or "#"; a host holding "/", "@", "?", "#",
    // "[" or "]"; an empty port or one holding "/", "@", "?" or "#"; a path
    // that begins with "/" or holds "?", or holds "#" while the address has
    // no query; a query holding "#"; a fragment holding "?" while the
    // address has no query. A host in brackets ("[::1]") is stored without
    // them; a host holding ":" is printed in them.
    virtual bool update(addritem_t item, string_t const & text);
    // The item's text; false when the item is missing.
    virtual bool retrieve(addritem_t item, string_t & text) const;

    // Whether the item is present.
    bool hasitem(addritem_t item) const;

    // The text of the items the mask names, with the standard separator "/"
    // or the given one. The password is never printed: a text of an address
    // ends up in logs, pages and messages. A query or fragment without a
    // path gets the path's separator all the same.
    //
    // Parsed again (setpath), the standard text gives back every printed
    // item the setters stored: the hive, the host, with it the user and the
    // port, the path, the query and the fragment. The one item added is an
    // empty hive where there was none and an empty path where a query or
    // fragment stood alone; a text parsed by setpath prints back to itself
    // in the same way under its own separator.
    path_t getpath(std::uint32_t mask = adi_all) const;
    path_t getpath(string_t const & separator, std::uint32_t mask) const;

    // Not stored: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    path_t buildpath(string_t const & separator, std::uint32_t mask, bool withpassword) const;
    // Whether the text may be stored as the item (see update).
    bool fits(addritem_t item, string_t const & text) const;
    // The parse steps on the working copy.
    bool parsehost(string_t const & track, string_t const & sep, string_t & rest);
    bool parserest(string_t const & rest, string_t const & sep);

    std::uint32_t flags_;
    addrspace_t space_;
};

}  // namespace kvn
