// The database client's remote functions: each packs its argument, makes one
// execute call and reads the answer strictly, item by item, with the
// counts checked first; and the packing of the listing records.
#include "rdbrpc.h"

#include "adt/containers/adtmap.h"
#include "adt/containers/adttup.h"
#include "adt/files/adtcfg.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adterr.h"
#include "rdbcli.h"

using namespace kvn;

string_t rdbreleasetag() { return strhdl_t::init("2007Q1G", 1, 0); }

namespace {

// The key as it travels: a union holding it, so that its type goes along.
union_t keyof(rvalue_t const & key) {
    if (key.hastype(tid_union)) return static_cast<union_t const &>(key);
    return key.isnone() ? union_t() : union_t(key);
}

void addkey(variant_t & list, rvalue_t const & key) { list += rvalue_t(keyof(key)); }

void addstrings(variant_t & list, variant_t const & more) { list += more; }

// The argument of a keyed search: the key, then the data set's names.
variant_t keyinset(rvalue_t const & key, dsetname_t const & dset) {
    variant_t arg;
    addkey(arg, key);
    addstrings(arg, rdbclient_t::wrap2(dset));
    return arg;
}

// The position a keyed search answered, its key to out; nil, with out as it
// was, when the call failed.
pospos_t keyposof(bool called, union_t const & answer, union_t & out) {
    pospos_t pos;
    if (called) rdbrpc::readkeypos(answer, out, pos);
    return pos;
}

}  // namespace

namespace rdbrpc {

string_t configitem(map_t const & items, char const * name) {
    string_t value;
    if (!config_t::getmapitem(strhdl_t::init(name, 1, 0), items, value)) value.empty();
    return value;
}

bool aslist(union_t const & answer, variant_t & list) {
    if (!answer.hastype(tid_variant)) return false;
    return answer.getvalue(lvalue_t(list), true);
}

bool getitem(variant_t const & list, std::uint32_t i, lvalue_t const & out) {
    if (!list.isvalid(i) || !out.hastype(list.gettypeof(i))) return false;
    return list.getvalueat(i, out, true);
}

bool getkey(variant_t const & list, std::uint32_t i, union_t & out) {
    union_t held;
    if (!getitem(list, i, lvalue_t(held))) return false;
    out = held;
    return true;
}

bool readkeypos(union_t const & answer, union_t & key, pospos_t & pos) {
    variant_t list;
    pospos_t at;
    if (!aslist(answer, list) || !getkey(list, 0, key) || !getitem(list, 1, lvalue_t(at))) {
        pos.nilify();
        return false;
    }
    pos = at;
    return true;
}

bool readrows(union_t const & answer, variant_t & rows) {
    variant_t list;
    bool1_t ok = false;
    return aslist(answer, list) && getitem(list, 0, lvalue_t(rows)) && getitem(list, 1, lvalue_t(ok)) && ok;
}

bool readfound(union_t const & answer, union_t & value) {
    variant_t list;
    bool1_t ok = false;
    return aslist(answer, list) && getkey(list, 0, value) && getitem(list, 1, lvalue_t(ok)) && ok;
}

bool readsynch(union_t const & answer, variant_t & nis, variant_t & dnc) {
    variant_t list;
    bool1_t ok = false;
    return aslist(answer, list) && getitem(list, 0, lvalue_t(nis)) && getitem(list, 1, lvalue_t(dnc)) &&
           getitem(list, 2, lvalue_t(ok)) && ok;
}

bool readstatus(union_t const & answer, bool & nis, bool & dnc) {
    variant_t list;
    bool1_t ok = false;
    return aslist(answer, list) && getitem(list, 0, lvalue_t(nis)) && getitem(list, 1, lvalue_t(dnc)) &&
           getitem(list, 2, lvalue_t(ok)) && ok;
}

bool readsingle(union_t const & answer, lvalue_t const & out) {
    if (!answer.hasdata() || !out.hastype(answer.gettypeid())) return false;
    return answer.getvalue(out, true);
}

}  // namespace rdbrpc

// ---- packing ---------------------------------------------------------------------------------

variant_t rdbclient_t::wrap1(listid_t const & list) {
    variant_t v;
    v += rvalue_t(list.province);
    v += rvalue_t(list.community);
    v += rvalue_t(list.npa);
    v += rvalue_t(list.category);
    return v;
}

variant_t rdbclient_t::wrap2(dsetname_t const & dset) {
    variant_t v = wrap1(dset.list);
    v += rvalue_t(dset.dbsname);
    v += rvalue_t(dset.tblname);
    return v;
}

variant_t rdbclient_t::wrap3(lcadata_t const & lca) {
    variant_t v;
    v += rvalue_t(lca.city);
    v += rvalue_t(lca.npanxx);
    v += rvalue_t(lca.xchg);
    v += rvalue_t(lca.lcamap);
    return v;
}

variant_t rdbclient_t::wrap4(archnodesl_t const & node) {
    variant_t v;
    v += rvalue_t(xword_t(node.archid));
    v += rvalue_t(node.node);
    v += rvalue_t(xword_t(node.slot));
    return v;
}

bool rdbclient_t::unwrap1(std::uint32_t from, variant_t const & list, listid_t & out) {
    using rdbrpc::getitem;
    return getitem(list, from, lvalue_t(out.province)) && getitem(list, from + 1, lvalue_t(out.community)) &&
           getitem(list, from + 2, lvalue_t(out.npa)) && getitem(list, from + 3, lvalue_t(out.category));
}

bool rdbclient_t::unwrap2(std::uint32_t from, variant_t const & list, dsetname_t & out) {
    using rdbrpc::getitem;
    return unwrap1(from, list, out.list) && getitem(list, from + 4, lvalue_t(out.dbsname)) &&
           getitem(list, from + 5, lvalue_t(out.tblname));
}

bool rdbclient_t::unwrap3(std::uint32_t from, variant_t const & list, lcadata_t & out) {
    using rdbrpc::getitem;
    return getitem(list, from, lvalue_t(out.city)) && getitem(list, from + 1, lvalue_t(out.npanxx)) &&
           getitem(list, from + 2, lvalue_t(out.xchg)) && getitem(list, from + 3, lvalue_t(out.lcamap));
}

bool rdbclient_t::unwrap4(std::uint32_t from, variant_t const & list, archnodesl_t & out) {
    using rdbrpc::getitem;
    xword_t word = 0u;
    if (!getitem(list, from, lvalue_t(word))) return false;
    out.archid = word;
    if (!getitem(list, from + 1, lvalue_t(out.node)) || !getitem(list, from + 2, lvalue_t(word))) return false;
    out.slot = word;
    return true;
}

// ---- the remote functions ------------------------------------------------------------------

date_t rdbclient_t::rgetlistingdate(listid_t const & list) {
    union_t answer;
    date_t when;
    // A date the service cannot give is unknown, as the engine reports it,
    // never the current time, which would pass for fresh listings.
    if (doexecute(rdf_listingdate, rvalue_t(wrap1(list)), answer) && rdbrpc::readsingle(answer, lvalue_t(when)))
        return when;
    return date_t();
}

std::uint32_t rdbclient_t::rgetnlistings(dsetname_t const & dset) {
    union_t answer;
    xword_t n = 0u;
    if (!doexecute(rdf_nlistings, rvalue_t(wrap2(dset)), answer) || !rdbrpc::readsingle(answer, lvalue_t(n))) return 0;
    return n;
}

bool rdbclient_t::rkeycount(dsetname_t const & dset, std::uint32_t & count) {
    union_t answer;
    xword_t n = 0u;
    if (!doexecute(rdf_keycount, rvalue_t(wrap2(dset)), answer) || !rdbrpc::readsingle(answer, lvalue_t(n)))
        return false;
    count = n;
    return true;
}

pospos_t rdbclient_t::rkeymin(dsetname_t const & dset, union_t & key) {
    union_t answer;
    bool const called = doexecute(rdf_keymin, rvalue_t(wrap2(dset)), answer);
    return keyposof(called, answer, key);
}

pospos_t rdbclient_t::rkeysucc(dsetname_t const & dset, rvalue_t const & key, union_t & next) {
    union_t answer;
    bool const called = doexecute(rdf_keysucc, rvalue_t(keyinset(key, dset)), answer);
    return keyposof(called, answer, next);
}

pospos_t rdbclient_t::rsearchmin(dsetname_t const & dset, rvalue_t const & key, union_t & found) {
    union_t answer;
    bool const called = doexecute(rdf_searchmin, rvalue_t(keyinset(key, dset)), answer);
    return keyposof(called, answer, found);
}

bool rdbclient_t::rdnldata(dsetname_t const & dset, rvalue_t const & key, std::uint32_t count, variant_t & rows) {
    variant_t arg;
    addkey(arg, key);
    arg += rvalue_t(xword_t(count));
    addstrings(arg, wrap2(dset));
    union_t answer;
    return doexecute(rdf_dnldata, rvalue_t(arg), answer) && rdbrpc::readrows(answer, rows);
}

bool rdbclient_t::rfindindex(dsetname_t const & idxset, rvalue_t const & idxkey, dsetname_t const & dataset,
                             rvalue_t const & datakey, union_t & value) {
    // The second key goes first; the data sets travel as nested lists.
    variant_t arg;
    addkey(arg, datakey);
    addkey(arg, idxkey);
    arg += rvalue_t(wrap2(idxset));
    arg += rvalue_t(wrap2(dataset));
    union_t answer;
    return doexecute(rdf_findindex, rvalue_t(arg), answer) && rdbrpc::readfound(answer, value);
}

string_t rdbclient_t::rgetversion() {
    union_t answer;
    string_t tag;
    if (!doexecute(rdf_version, rvalue_t(strstr_t(hostid_, rdbreleasetag())), answer) ||
        !rdbrpc::readsingle(answer, lvalue_t(tag)))
        return string_t();
    return tag;
}

bool rdbclient_t::rsynch(std::uint32_t role, strstr_t const & who, strid_t const & step, variant_t & nis,
                         variant_t & dnc) {
    variant_t arg;
    arg += rvalue_t(xword_t(role));
    arg += rvalue_t(who);
    arg += rvalue_t(step);
    arg += rvalue_t(nis);
    arg += rvalue_t(dnc);
    union_t answer;
    return doexecute(rdf_synch, rvalue_t(arg), answer) && rdbrpc::readsynch(answer, nis, dnc);
}

bool rdbclient_t::rstatus(strstr_t const & owner, rvalue_t const & key, bool & nis, bool & dnc) {
    variant_t arg;
    arg += rvalue_t(owner);
    addkey(arg, key);
    arg += rvalue_t(bool1_t(nis));
    arg += rvalue_t(bool1_t(dnc));
    union_t answer;
    return doexecute(rdf_status, rvalue_t(arg), answer) && rdbrpc::readstatus(answer, nis, dnc);
}

bool rdbclient_t::rquerysize(strid_t const & id, std::uint64_t & size) {
    union_t answer;
    ucard_t n = 0;
    if (!doexecute(rdf_filesize, rvalue_t(id), answer) || !rdbrpc::readsingle(answer, lvalue_t(n))) return false;
    size = n;
    return true;
}

bool rdbclient_t::rfetchblock(strid_t const & id, std::uint32_t blockno, std::uint32_t blocklen, buffer_t & block) {
    xword_t const number(blockno), length(blocklen);
    triple_t const arg{rvalue_t(id), rvalue_t(number), rvalue_t(length)};
    union_t answer;
    return doexecute(rdf_fileblock, rvalue_t(arg), answer) && rdbrpc::readsingle(answer, lvalue_t(block));
}

bool rdbclient_t::rpostenquiry(inquiry_t & enquiry) {
    variant_t arg;
    arg += rvalue_t(hostid_);
    arg += rvalue_t(enquiry.name);
    arg += rvalue_t(enquiry.phone);
    arg += rvalue_t(enquiry.email);
    arg += rvalue_t(enquiry.subject);
    arg += rvalue_t(enquiry.comment);
    union_t answer;
    return doexecute(rdf_enquiry, rvalue_t(arg), answer) && rdbrpc::readsingle(answer, lvalue_t(enquiry.answer));
}
