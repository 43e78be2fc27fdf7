// recordset_t: a persistent table of records (record_t) keyed by their key
// fields, with the algebra of sets on top: the partition of two sets into
// what only one holds and what both hold, subtraction, intersection, union
// and symmetric difference, and the subset and equality tests that follow
// from the partition counts.
//
// Each entry's key is the record's key field as a whole field_t (name and
// value; keys compare as fields do) and its data the whole record. Every
// record's key field must hold a value of the set's key type; the key
// type, the status bits and the user data are stored with the table's
// header.
//
// Errors: err_traits for a record, or another set, of another key type;
// err_empty for an empty set where records are needed; err_norow for a
// record the set does not hold; err_type when a stored entry is no record.
#pragma once

#include <cstdint>

#include "pod/podrec.h"
#include "pod/podtbl.h"

namespace kvn {

class KVN_API recordset_t : public table_t {
    KVN_IDENTITY(tid_recordset)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static recordset_t const & sample();
    static bias_t compare(recordset_t const & a, recordset_t const & b) { return a.comparewith(b); }

    // ---- construction ----
    recordset_t();
    recordset_t(recordset_t const & other);
    recordset_t(recordset_t const & other, bool autoclose, bool autopurge);
    recordset_t & operator=(recordset_t const & other);
    recordset_t(string_t const & name, dbase_p const & db);
    recordset_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
                string_t const & key);
    // Closes, or purges with autopurge, as the table does.
    ~recordset_t() override;

    // The same object: equal; other key types: undetermined; else as tables.
    bias_t comparewith(recordset_t const & other) const;
    bool operator==(recordset_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(recordset_t const & other) const { return !comparewith(other).eq(); }

    // ---- queries ----
    // The distinct keys.
    std::uint32_t getrecordcount() const { return getkeycount(); }
    bool isempty() const { return getrecordcount() == 0; }
    void chknotempty() const;
    typeid_t getkeytid() const noexcept { return keytid_; }
    bool haskeytid(typeid_t type) const noexcept { return keytid_ == type; }
    bool hastraits(recordset_t const & other) const noexcept { return keytid_ == other.keytid_; }
    void chkkeytid(record_t const & record) const;
    void chkhastraits(recordset_t const & other) const;
    // The record's key field is a key and the table holds an entry under it.
    bool hasrecord(record_t const & record);
    bool contains(record_t const & record) { return hasrecord(record); }
    void chkhasrecord(record_t const & record);
    bool getstatus(std::uint32_t mask) const noexcept { return (status_ & mask) != 0; }
    void setstatus(std::uint32_t mask, bool on);
    // The set's own user data, apart from the table's (table_t::getuserdata).
    union_t const & getuserdata() const noexcept { return setdata_; }
    void setuserdata(union_t const & data);

    // The status, key type and user data after the table's header.
    bool packextra(packetbuf_t & packet, bool append) const override;
    bool unpackextra(packetbuf_t const & packet, std::uint32_t & pos) override;

    // ---- creating and opening; each create closes the set first ----
    bool create(typeid_t keytid, tablecinfo_t const & cinfo);
    // The set's database made first from dbinfo.
    bool create(typeid_t keytid, tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo);
    // Empty, with a's key type and create info.
    bool createempty(recordset_t & a);
    bool createfrom(recordset_t & other);
    bool createcurrent(recordset_t & other);
    bool copyfrom(recordset_t & other, bool replace);
    bool copycurrent(recordset_t & other, bool replace);
    bool open(tableoinfo_t const & oinfo) { return opentable(oinfo); }
    bool renameto(string_t const & name) { return renametable(name); }
    // A set under a fresh temporary name in this set's database, of this
    // set's key type and create info, purging itself when it goes.
    bool gettemp(recordset_t & temp);

    // ---- entries: records copied in and out whole ----
    bool insert(record_t const & record, bool replace);
    // The number of records NOT inserted.
    std::uint32_t insert(rseries_t const & records, bool replace);
    bool removeall(record_t const & record);
    bool removefirst(record_t const & record);
    bool removelast(record_t const & record);
    // False, nothing removed, for the only record of its key.
    bool removeat(pospos_t & at);
    bool replace(pospos_t const & at, record_t const & record);
    bool lookup(pospos_t const & at, record_t & record);
    pospos_t movefirst(record_t & record);
    pospos_t movelast(record_t & record);
    pospos_t movemin(record_t & record);
    pospos_t movemax(record_t & record);
    pospos_t movenext(pospos_t & at, record_t & record);
    pospos_t moveprev(pospos_t & at, record_t & record);
    pospos_t moveup(pospos_t & at, record_t & record);
    pospos_t movedown(pospos_t & at, record_t & record);
    pospos_t findfirst(field_t const & key, record_t & record);
    pospos_t findlast(field_t const & key, record_t & record);
    pospos_t findnext(pospos_t & at, record_t & record);
    pospos_t findprev(pospos_t & at, record_t & record);
    // The n-th largest / smallest (n from 1); nil for n 0 or past the end.
    pospos_t movelargest(std::uint32_t n, record_t & record);
    pospos_t movesmallest(std::uint32_t n, record_t & record);
    // The greatest record not above / the least not below the key record.
    pospos_t movemaxle(record_t const & key, record_t & record);
    pospos_t moveminge(record_t const & key, record_t & record);
    // The first record with a status bit of mask, in table order / from the
    // key's first record down or up.
    pospos_t findrecord(std::uint32_t mask, record_t & record);
    pospos_t findrecord(std::uint32_t mask, record_t const & key, record_t & record, bool downward);

    // ---- set operations; this set is A ----
    // Counts: a record of A held by B adds to both, one not held to onlyA;
    // then the same walk over B.
    void partition(recordset_t & b, std::uint32_t & onlya, std::uint32_t & both, std::uint32_t & onlyb);
    // Into the outputs that are open; false for aliased or no open outputs.
    bool partition(recordset_t & b, recordset_t & onlya, recordset_t & both, recordset_t & onlyb, bool replace);
    bias_t versus(recordset_t & b);
    bool isequal(recordset_t & b) { return versus(b).eq(); }
    bool issubset(recordset_t & b) { return versus(b).lt(); }
    bool issuperset(recordset_t & b) { return versus(b).gt(); }
    bool issubseq(recordset_t & b);
    bool issuperseq(recordset_t & b);
    bool isdisjoint(recordset_t & b);
    bool isjoint(recordset_t & b) { return !isdisjoint(b); }
    bool isloose(recordset_t & b);
    bool iscouple(recordset_t & b);
    // This set is R: neither A nor B, A holds a record, B is open.
    bool issetcompat(recordset_t const & a, recordset_t const & b) const;
    bool subtract(recordset_t & a, recordset_t & b);
    bool intersect(recordset_t & a, recordset_t & b);
    bool unify(recordset_t & a, recordset_t & b, bool replace);
    bool symdiff(recordset_t & a, recordset_t & b, bool replace);

protected:
    table_t & gettableref() noexcept { return *this; }

private:
    // The stored data copied into record (err_type for another type).
    static void copyout(union_t const & data, record_t & record);
    pospos_t copied(pospos_t const & at, union_t const & data, record_t & record);
    std::uint32_t status_;
    union_t setdata_;
    typeid_t keytid_;
};

}  // namespace kvn
