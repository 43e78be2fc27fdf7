// How the listing service of the tests answers the database functions:
// every argument decoded strictly (counts and types checked before anything
// is read), the role of a list exchange checked against the service's own
// record of users and groups, the files of one folder offered by single
// names only, and what it hands out bounded by its own limits. Kept apart
// from the service, so that the fuzz harness drives it without a socket.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtbuf.h"
#include "dbadbs.h"
#include "dbarec.h"
#include "rdbcli.h"
#include "rdbrpc.h"

namespace rdbkit {

inline kvn::string_t text(char const * s) { return kvn::strhdl_t::init(s, 1, 0); }

inline std::string narrow(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s[i]);
    return out;
}

// What the service knows beyond its engine: who holds which role in which
// group, the folder of its downloadable files, what it answers to an
// enquiry, and what came to it.
class directory_t {
public:
    // The longest block the service hands out.
    static constexpr std::uint32_t maxblock = 1u << 20;

    void setrole(std::string const & user, std::string const & group, std::uint32_t role) {
        std::lock_guard<std::mutex> hold(m_);
        roles_[{user, group}] = role;
    }
    // Whether the user may act in the role in the group: an administrator's
    // role only as recorded, a normal user's by any member of the group.
    bool permits(std::string const & user, std::string const & group, std::uint32_t role) const {
        std::lock_guard<std::mutex> hold(m_);
        auto const it = roles_.find({user, group});
        if (it == roles_.end()) return false;
        return role == 0 || it->second == role;
    }
    void setfiles(std::string const & folder) {
        std::lock_guard<std::mutex> hold(m_);
        files_ = folder;
    }
    std::string files() const {
        std::lock_guard<std::mutex> hold(m_);
        return files_;
    }
    void setengine(dbadbs_t * engine) { engine_.store(engine); }
    dbadbs_t & engine() const {
        dbadbs_t * e = engine_.load();
        return e != nullptr ? *e : own();
    }
    void noteenquiry(std::vector<std::string> const & fields) {
        std::lock_guard<std::mutex> hold(m_);
        enquiries_.push_back(fields);
    }
    std::vector<std::vector<std::string>> enquiries() const {
        std::lock_guard<std::mutex> hold(m_);
        return enquiries_;
    }
    // The release tag the service reports; empty for its engine's own.
    void setversion(std::string const & tag) {
        std::lock_guard<std::mutex> hold(m_);
        version_ = tag;
    }
    std::string version() const {
        std::lock_guard<std::mutex> hold(m_);
        return version_;
    }

    // The gate of the file blocks: while it is shut, every block request
    // waits in the service until it opens, so that a test holds a download
    // half-way for as long as it needs.
    void shutblocks() {
        std::lock_guard<std::mutex> hold(m_);
        shut_ = true;
    }
    void openblocks() {
        {
            std::lock_guard<std::mutex> hold(m_);
            shut_ = false;
        }
        gate_.notify_all();
    }
    // Waits until a block request waits at the shut gate.
    void awaitheldblock() {
        std::unique_lock<std::mutex> hold(m_);
        gate_.wait(hold, [this] { return held_ > 0; });
    }
    // The service's side: waits while the gate is shut.
    void passblockgate() {
        std::unique_lock<std::mutex> hold(m_);
        if (!shut_) return;
        ++held_;
        gate_.notify_all();
        gate_.wait(hold, [this] { return !shut_; });
        --held_;
    }

    void reset() {
        openblocks();
        std::lock_guard<std::mutex> hold(m_);
        roles_.clear();
        files_.clear();
        enquiries_.clear();
        version_.clear();
        engine_.store(nullptr);
        calls.store(0);
    }

    // Requests answered, by any function.
    std::atomic<std::uint32_t> calls{0};

private:
    static dbadbs_t & own() {
        static dbadbs_t e;
        return e;
    }
    mutable std::mutex m_;
    std::map<std::pair<std::string, std::string>, std::uint32_t> roles_;
    std::string files_;
    std::vector<std::vector<std::string>> enquiries_;
    std::string version_;
    std::condition_variable gate_;
    bool shut_ = false;
    std::uint32_t held_ = 0;
    std::atomic<dbadbs_t *> engine_{nullptr};
};

inline directory_t & directory() {
    static directory_t d;
    return d;
}

// Whether the text is one plain name: not empty, not "." or "..", no
// separator, no control character.
inline bool issinglename(kvn::string_t const & s) {
    std::string const n = narrow(s);
    if (n.empty() || n == "." || n == ".." || n.size() != s.getlength()) return false;
    for (char c : n)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    for (std::uint32_t i = 0; i < s.getlength(); ++i)
        if (s[i] > 0x7E) return false;
    return true;
}

namespace detail {

inline bool readfile(std::string const & path, std::string & bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

using rdbrpc::getitem;
using rdbrpc::getkey;

// The value a key union holds; none for an empty one.
inline kvn::rvalue_t valof(kvn::union_t const & key) { return key.hasdata() ? key.getvalue() : kvn::rvalue_t(); }

inline kvn::union_t listof(kvn::variant_t const & v) { return kvn::union_t(kvn::rvalue_t(v)); }

inline kvn::variant_t pair(kvn::union_t const & key, kvn::pospos_t const & pos) {
    kvn::variant_t v;
    v += kvn::rvalue_t(key);
    v += kvn::rvalue_t(pos);
    return v;
}

// [key, six strings] from item 0.
inline bool keyanddset(kvn::variant_t const & list, kvn::union_t & key, dsetname_t & dset, std::uint32_t from) {
    return list.getcount() == from + 6 && getkey(list, 0, key) && key.hasdata() &&
           rdbclient_t::unwrap2(from, list, dset);
}

inline bool filebytes(kvn::strid_t const & id, std::string & path) {
    std::string const folder = directory().files();
    if (folder.empty() || !issinglename(id.getname())) return false;
    path = folder + "/" + narrow(id.getname());
    return true;
}

}  // namespace detail

// Answers one request of the service: true with the answer in result, false
// (a failed reply) for a request it does not take.
inline bool answer(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) {
    using namespace detail;
    dbadbs_t & engine = directory().engine();
    kvn::variant_t list;
    bool const islist = rdbrpc::aslist(arg, list);
    switch (code) {
        case rdf_listingdate: {
            listid_t id;
            if (!islist || list.getcount() != 4 || !rdbclient_t::unwrap1(0, list, id)) return false;
            result = kvn::union_t(kvn::rvalue_t(engine.getlistingdate(id)));
            return true;
        }
        case rdf_nlistings:
        case rdf_keycount: {
            dsetname_t dset;
            std::uint32_t n = 0;
            if (!islist || list.getcount() != 6 || !rdbclient_t::unwrap2(0, list, dset)) return false;
            if (!engine.keycount(dset, n)) return false;
            result = kvn::union_t(kvn::rvalue_t(kvn::xword_t(n)));
            return true;
        }
        case rdf_keymin: {
            dsetname_t dset;
            if (!islist || list.getcount() != 6 || !rdbclient_t::unwrap2(0, list, dset)) return false;
            kvn::union_t key;
            kvn::pospos_t const pos = engine.keymin(dset, key);
            result = listof(pair(key, pos));
            return true;
        }
        case rdf_keysucc:
        case rdf_searchmin: {
            kvn::union_t key;
            dsetname_t dset;
            if (!islist || !keyanddset(list, key, dset, 1)) return false;
            kvn::union_t next;
            kvn::pospos_t const pos =
                code == rdf_keysucc ? engine.keysucc(dset, valof(key), next) : engine.searchmin(dset, valof(key), next);
            result = listof(pair(next, pos));
            return true;
        }
        case rdf_dnldata: {
            kvn::union_t key;
            kvn::xword_t count = 0u;
            dsetname_t dset;
            if (!islist || list.getcount() != 8 || !getkey(list, 0, key) || !key.hasdata() ||
                !getitem(list, 1, kvn::lvalue_t(count)) || !rdbclient_t::unwrap2(2, list, dset))
                return false;
            kvn::variant_t rows;
            bool const ok = engine.dnldata(dset, valof(key), count, rows);
            kvn::variant_t v;
            v += kvn::rvalue_t(rows);
            v += kvn::rvalue_t(kvn::bool1_t(ok));
            result = listof(v);
            return true;
        }
        case rdf_findindex: {
            kvn::union_t datakey, idxkey;
            kvn::variant_t first, second;
            dsetname_t idxset, dataset;
            if (!islist || list.getcount() != 4 || !getkey(list, 0, datakey) || !getkey(list, 1, idxkey) ||
                !datakey.hasdata() || !idxkey.hasdata() || !getitem(list, 2, kvn::lvalue_t(first)) ||
                !getitem(list, 3, kvn::lvalue_t(second)) || first.getcount() != 6 || second.getcount() != 6 ||
                !rdbclient_t::unwrap2(0, first, idxset) || !rdbclient_t::unwrap2(0, second, dataset))
                return false;
            kvn::union_t value;
            bool const ok = engine.findindex(idxset, valof(idxkey), dataset, valof(datakey), value);
            kvn::variant_t v;
            v += kvn::rvalue_t(value);
            v += kvn::rvalue_t(kvn::bool1_t(ok));
            result = listof(v);
            return true;
        }
        case rdf_version: {
            if (!arg.hastype(kvn::tid_strstr)) return false;
            std::string const tag = directory().version();
            result = kvn::union_t(kvn::rvalue_t(tag.empty() ? engine.getversion() : text(tag.c_str())));
            return true;
        }
        case rdf_synch: {
            kvn::xword_t role = 0u;
            kvn::strstr_t who;
            kvn::strid_t step;
            kvn::variant_t nis, dnc;
            if (!islist || list.getcount() != 5 || !getitem(list, 0, kvn::lvalue_t(role)) ||
                !getitem(list, 1, kvn::lvalue_t(who)) || !getitem(list, 2, kvn::lvalue_t(step)) ||
                !getitem(list, 3, kvn::lvalue_t(nis)) || !getitem(list, 4, kvn::lvalue_t(dnc)))
                return false;
            if (!directory().permits(narrow(who.getname()), narrow(who.getvalue()), role)) return false;
            bool const ok = engine.synch(role, who, step, nis, dnc);
            kvn::variant_t v;
            v += kvn::rvalue_t(nis);
            v += kvn::rvalue_t(dnc);
            v += kvn::rvalue_t(kvn::bool1_t(ok));
            result = listof(v);
            return true;
        }
        case rdf_status: {
            kvn::strstr_t owner;
            kvn::union_t key;
            kvn::bool1_t nis = false, dnc = false;
            if (!islist || list.getcount() != 4 || !getitem(list, 0, kvn::lvalue_t(owner)) || !getkey(list, 1, key) ||
                !key.hasdata() || !getitem(list, 2, kvn::lvalue_t(nis)) || !getitem(list, 3, kvn::lvalue_t(dnc)))
                return false;
            bool const ok = engine.status(owner, valof(key), nis, dnc);
            kvn::variant_t v;
            v += kvn::rvalue_t(kvn::bool1_t(nis));
            v += kvn::rvalue_t(kvn::bool1_t(dnc));
            v += kvn::rvalue_t(kvn::bool1_t(ok));
            result = listof(v);
            return true;
        }
        case rdf_filesize: {
            kvn::strid_t id;
            std::string path;
            if (!rdbrpc::readsingle(arg, kvn::lvalue_t(id)) || !detail::filebytes(id, path)) return false;
            std::string bytes;
            if (!detail::readfile(path, bytes)) return false;
            result = kvn::union_t(kvn::rvalue_t(kvn::ucard_t(bytes.size())));
            return true;
        }
        case rdf_fileblock: {
            kvn::triple_t t;
            kvn::strid_t id;
            kvn::xword_t blockno = 0u, blocklen = 0u;
            std::string path;
            // A triple read from a peer may hold fewer slots than three.
            if (!rdbrpc::readsingle(arg, kvn::lvalue_t(t)) ||
                !t.hastypes(kvn::tid_strid, kvn::tid_xword, kvn::tid_xword) || !t.getheadval(kvn::lvalue_t(id), true) ||
                !t.getbodyval(kvn::lvalue_t(blockno), true) || !t.gettailval(kvn::lvalue_t(blocklen), true) ||
                !detail::filebytes(id, path) || std::uint32_t(blocklen) > directory_t::maxblock)
                return false;
            directory().passblockgate();
            std::string bytes;
            if (!detail::readfile(path, bytes)) return false;
            std::uint64_t const from = std::uint64_t(std::uint32_t(blockno)) * std::uint32_t(blocklen);
            std::size_t const start = from < bytes.size() ? std::size_t(from) : bytes.size();
            std::size_t const n = std::min<std::size_t>(bytes.size() - start, std::uint32_t(blocklen));
            result = kvn::union_t(kvn::rvalue_t(kvn::buffer_t(bytes.data() + start, std::uint32_t(n))));
            return true;
        }
        case rdf_enquiry: {
            if (!islist || list.getcount() != 6) return false;
            std::vector<std::string> fields;
            for (std::uint32_t i = 0; i < 6; ++i) {
                kvn::string_t s;
                if (!getitem(list, i, kvn::lvalue_t(s))) return false;
                fields.push_back(narrow(s));
            }
            directory().noteenquiry(fields);
            result = kvn::union_t(kvn::rvalue_t(text("received")));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace rdbkit
