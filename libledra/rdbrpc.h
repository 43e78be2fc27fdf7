// The numbered functions by which the database client reaches a remote
// listing service over the library's RPC, and the strict readers of the
// answers that come back. Each function is one execute request: one typed
// argument out, one typed answer back. Most arguments and answers are lists,
// variants whose items are unions read by index; every read here checks the
// item count and the item's type before it copies anything, so an answer of
// another shape is no answer, never a raised error.
#pragma once

#include <cstdint>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/system/adtlck.h"
#include "adt/types/adtstr.h"
#include "dbadef.h"

// The function codes. The numbers are those of the wire.
enum rdbfunc_t : std::uint32_t {
    rdf_listingdate = 1,  // [wrap1 of a listid_t] -> date_t
    rdf_nlistings = 2,    // [wrap2 of a dsetname_t] -> xword_t
    rdf_keycount = 4,     // [wrap2] -> xword_t
    rdf_keymin = 5,       // [wrap2] -> [key (union), position (pospos_t)]
    rdf_keysucc = 6,      // [key (union), wrap2...] -> [next key (union), position]
    rdf_dnldata = 7,      // [key (union), count (xword_t), wrap2...] -> [rows (variant), success (bool1)]
    rdf_findindex = 8,    // [second key, first key, wrap2 nested, wrap2 nested] -> [value (union), success]
    rdf_searchmin = 9,    // [key (union), wrap2...] -> [found key (union), position]
    rdf_version = 10,     // strstr_t (host identifier, release tag) -> string_t
    rdf_synch = 16,       // [role, who, step, nis, dnc] -> [nis, dnc, success]
    rdf_status = 17,      // [owner, key, nis flag, dnc flag] -> [nis flag, dnc flag, success]
    rdf_filesize = 18,    // strid_t -> ucard_t
    rdf_fileblock = 19,   // triple_t (strid_t, block number, block length) -> buffer_t
    rdf_enquiry = 21,     // [host identifier, name, phone, email, subject, comment] -> string_t
};

// The release tag of this client, sent with the version query and compared
// with the service's answer.
LEDRA_API kvn::string_t rdbreleasetag();

namespace kvn {
class map_t;
}

namespace rdbrpc {

// The item of that name of a settings entry read as a map, empty when it
// is missing.
LEDRA_API kvn::string_t configitem(kvn::map_t const & items, char const * name);

// Unlocks a client's lock on every path out of a remote call, a raised
// error included.
class unlocker_t {
public:
    explicit unlocker_t(kvn::mutex_t & m) noexcept : m_(m) {}
    ~unlocker_t() { m_.unlock(); }
    unlocker_t(unlocker_t const &) = delete;
    unlocker_t & operator=(unlocker_t const &) = delete;

private:
    kvn::mutex_t & m_;
};

// The answer copied into a list: false, list unchanged, unless the answer
// holds a variant.
LEDRA_API bool aslist(kvn::union_t const & answer, kvn::variant_t & list);
// Item i of the list into out, strictly: false, out unchanged, when i is
// past the count or the item holds another type than out's.
LEDRA_API bool getitem(kvn::variant_t const & list, std::uint32_t i, kvn::lvalue_t const & out);
// The same for an item that carries a key: the item must hold a union, whose
// content becomes out.
LEDRA_API bool getkey(kvn::variant_t const & list, std::uint32_t i, kvn::union_t & out);

// ---- the answers the client reads, each in item order, stopping at the
// first read that fails (what was read before keeps its new value) ----

// Codes 5, 6 and 9: item 0 into key, item 1 into pos. False, pos nil, when
// either read fails.
LEDRA_API bool readkeypos(kvn::union_t const & answer, kvn::union_t & key, kvn::pospos_t & pos);
// Code 7: item 0 replaces rows, item 1 is the success. False when a read
// fails, else the success.
LEDRA_API bool readrows(kvn::union_t const & answer, kvn::variant_t & rows);
// Code 8: item 0 into value, item 1 the success. False when a read fails,
// else the success.
LEDRA_API bool readfound(kvn::union_t const & answer, kvn::union_t & value);
// Code 16: items 0 and 1 replace nis and dnc, item 2 the success. False when
// a read fails, else the success.
LEDRA_API bool readsynch(kvn::union_t const & answer, kvn::variant_t & nis, kvn::variant_t & dnc);
// Code 17: items 0 and 1 into the flags, item 2 the success.
LEDRA_API bool readstatus(kvn::union_t const & answer, bool & nis, bool & dnc);
// A single value of out's type: false, out unchanged, for another type.
LEDRA_API bool readsingle(kvn::union_t const & answer, kvn::lvalue_t const & out);

}  // namespace rdbrpc
