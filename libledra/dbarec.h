// The plain records that name listing data and carry calling-area data
// between the listing engine, the database client, the phone lines and the
// program: which listing collection, which keyed data set of it, the
// calling-area answer for a number and a user's enquiry to the listing
// service. Public members; nothing beyond construction and copying.
#pragma once

#include "adt/containers/adtmap.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtstr.h"
#include "dbadef.h"

// One listing collection (one listing workspace file), by its province code,
// its community (only the first three characters name files), its area code
// and its listing category.
struct LEDRA_API listid_t {
    kvn::string_t province;
    kvn::string_t community;
    kvn::string_t npa;
    kvn::string_t category;

    listid_t() = default;
    // Each text goes to the member of its name; the source is the province.
    listid_t(kvn::string_t const & community_, kvn::string_t const & category_, kvn::string_t const & npa_,
             kvn::string_t const & source)
        : province(source), community(community_), npa(npa_), category(category_) {}
};

// One keyed data set: a collection, a database inside its workspace and a
// table inside that database.
struct LEDRA_API dsetname_t {
    listid_t list;
    kvn::string_t dbsname;
    kvn::string_t tblname;

    dsetname_t() = default;
    dsetname_t(listid_t const & list_, kvn::string_t const & dbsname_, kvn::string_t const & tblname_)
        : list(list_), dbsname(dbsname_), tblname(tblname_) {}
};

// The local-calling-area answer for one telephone number: the exchanges
// reached from its exchange as local calls (keys (area code, exchange),
// values (exchange file, exchange key), duplicate keys kept), the exchange
// entry found (file and key), the number's area code and exchange, and the
// exchange's city (empty when unknown).
struct LEDRA_API lcadata_t {
    kvn::map_t lcamap;
    kvn::strstr_t xchg;
    kvn::strstr_t npanxx;
    kvn::string_t city;
};

// A user's message to the listing service, with the service's answer.
struct LEDRA_API inquiry_t {
    kvn::string_t name;
    kvn::string_t phone;
    kvn::string_t email;
    kvn::string_t subject;
    kvn::string_t comment;
    kvn::string_t answer;
};
