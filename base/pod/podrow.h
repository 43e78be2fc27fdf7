// datarow_t: a row of typed column values (a tuple) with one column marked
// as its key; dataset_t: a persistent table of such rows keyed by the value
// in their key column, described by a template row whose columns are fields
// (each gives a column's name and, by the type of its value, the column's
// type). Data sets offer the cursors and the algebra of sets of record
// sets.
//
// A row's stored form: its key column (xword_t, all ones for none), then
// the tuple's form. A data set keeps its status, template and user data
// with the table's header.
//
// Errors: err_norow for a key column that is not a key, or a row that does
// not fit the template or is not held; err_traits for rows or sets of
// different traits; err_index for a key value taken without a key column;
// err_type when a stored entry is no row.
#pragma once

#include <cstdint>

#include "adt/containers/adttup.h"
#include "pod/podrec.h"
#include "pod/podtbl.h"

namespace kvn {

class variant_t;

class KVN_API datarow_t : public tuple_t {
    KVN_IDENTITY(tid_datarow)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static datarow_t const & sample();
    static bias_t compare(datarow_t const & a, datarow_t const & b) { return a.comparewith(b); }

    // No key column.
    static constexpr std::uint32_t nokey = 0xFFFFFFFFu;
    // ";" between the columns of a row's text.
    static string_t const & getstdcolsep();

    // ---- construction: columns of default values, then the key column
    // (checked); a row that raises is left as it was ----
    datarow_t() noexcept = default;
    datarow_t(datarow_t const & other) = default;
    datarow_t & operator=(datarow_t const & other);
    datarow_t(std::uint32_t keycol, vector_t const & types) { create(keycol, types); }
    datarow_t(std::uint32_t keycol, rseries_t const & types) { create(keycol, types); }
    datarow_t(std::uint32_t keycol, std::uint32_t count, typeid_t type) { create(keycol, count, type); }
    // Columns of the items' types holding their values.
    datarow_t(std::uint32_t keycol, variant_t const & items) { create(keycol, items); }
    // String columns of the text's tokens.
    datarow_t(std::uint32_t keycol, string_t const & text, bool undouble) { create(keycol, text, undouble); }
    datarow_t(std::uint32_t keycol, string_t const & text, bool undouble, string_t const & separator) {
        create(keycol, text, undouble, separator);
    }
    ~datarow_t() override;

    void create(std::uint32_t keycol, vector_t const & types);
    void create(std::uint32_t keycol, rseries_t const & types);
    void create(std::uint32_t keycol, std::uint32_t count, typeid_t type);
    // An empty variant or a text without tokens leaves the row as it is.
    void create(std::uint32_t keycol, variant_t const & items);
    void create(std::uint32_t keycol, string_t const & text, bool undouble);
    void create(std::uint32_t keycol, string_t const & text, bool undouble, string_t const & separator);

    // ---- columns ----
    std::uint32_t getcolcount() const noexcept { return getcount(); }
    bool iscolumn(std::uint32_t i) const noexcept { return i < getcount(); }
    std::uint32_t getkeycol() const noexcept { return keycol_; }
    // The key column's type: 0 for a row without columns, err_index for a
    // row with columns and no key column.
    typeid_t getkeytid() const;
    bool haskeytid(typeid_t type) const { return getkeytid() == type; }
    // err_index without a key column, err_empty without columns.
    rvalue_t getkeyval() const { return geteltat(keycol_); }
    rvalue_t getvalueat(std::uint32_t i) const { return geteltat(i); }
    lvalue_t getrefvalat(std::uint32_t i) { return getrefat(i); }
    // err_type for a target or value of another type than the column's.
    void getvalue(std::uint32_t i, lvalue_t const & target) const { geteltat(i, target, false); }
    void setvalue(std::uint32_t i, rvalue_t const & value) { seteltat(i, value); }
    // Columns trade places; the key column index stays.
    void exchange(std::uint32_t i, std::uint32_t j) { tuple_t::exchange(i, j); }
    // Column i's type is registered and comparable.
    bool iskey(std::uint32_t i) const;
    void chkiskey(std::uint32_t i) const;
    // The same key column and column types.
    bool hastraits(datarow_t const & other) const noexcept {
        return keycol_ == other.keycol_ && tuple_t::hastraits(other);
    }
    void chkhastraits(datarow_t const & other) const;

    // The key values alone: undetermined when the key types differ or are
    // not comparable, equal for two rows without columns.
    bias_t comparewith(datarow_t const & other) const;
    bool operator==(datarow_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(datarow_t const & other) const { return !comparewith(other).eq(); }

    // False at once when append is false. A stored key column that is not a
    // key raises err_norow; the row and pos are then unchanged.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // nokey clears the key column; any other index must be a key column
    // (err_index past the columns, err_norow for a type that is no key).
    void setkeycol(std::uint32_t i);

private:
    std::uint32_t keycol_ = nokey;
};

class KVN_API dataset_t : public table_t {
    KVN_IDENTITY(tid_dataset)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static dataset_t const & sample();
    static bias_t compare(dataset_t const & a, dataset_t const & b) { return a.comparewith(b); }

    dataset_t();
    dataset_t(dataset_t const & other);
    dataset_t(dataset_t const & other, bool autoclose, bool autopurge);
    dataset_t & operator=(dataset_t const & other);
    dataset_t(string_t const & name, dbase_p const & db);
    dataset_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
              string_t const & key);
    ~dataset_t() override;

    // The same object: equal; other traits: undetermined; else as tables.
    bias_t comparewith(dataset_t const & other) const;
    bool operator==(dataset_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(dataset_t const & other) const { return !comparewith(other).eq(); }

    // ---- queries ----
    std::uint32_t getrowcount() const { return getkeycount(); }
    bool isempty() const { return getrowcount() == 0; }
    void chknotempty() const;
    datarow_t const & getfields() const noexcept { return fields_; }
    // The template's key column type (0 without one).
    typeid_t getkeytid() const noexcept;
    bool haskeytid(typeid_t type) const noexcept { return getkeytid() == type; }
    // The templates' key columns and value types agree (names aside).
    bool hastraits(dataset_t const & other) const;
    void chkhastraits(dataset_t const & other) const;
    void chkrowtype(datarow_t const & row) const;
    // The table holds an entry under the row's key value.
    bool hasrow(datarow_t const & row);
    void chkhasrow(datarow_t const & row);
    bool contains(datarow_t const & row) { return hasrow(row); }
    bool getstatus(std::uint32_t mask) const noexcept { return (status_ & mask) != 0; }
    void setstatus(std::uint32_t mask, bool on);
    union_t const & getuserdata() const noexcept { return setdata_; }
    void setuserdata(union_t const & data);

    bool packextra(packetbuf_t & packet, bool append) const override;
    bool unpackextra(packetbuf_t const & packet, std::uint32_t & pos) override;

    // ---- creating; each create closes the set first ----
    bool create(datarow_t const & fields, tablecinfo_t const & cinfo);
    bool create(datarow_t const & fields, tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo);
    bool createempty(dataset_t & a) { return create(a.fields_, a.getcreateinfo()); }
    bool createfrom(dataset_t & other);
    bool createcurrent(dataset_t & other);
    bool copyfrom(dataset_t & other, bool replace);
    bool copycurrent(dataset_t & other, bool replace);
    bool open(tableoinfo_t const & oinfo) { return opentable(oinfo); }
    bool renameto(string_t const & name) { return renametable(name); }
    bool gettemp(dataset_t & temp);

    // ---- entries ----
    bool insert(datarow_t const & row, bool replace);
    std::uint32_t insert(rseries_t const & rows, bool replace);
    bool removeall(datarow_t const & row);
    bool removefirst(datarow_t const & row);
    bool removelast(datarow_t const & row);
    bool removeat(pospos_t & at);
    bool replace(pospos_t const & at, datarow_t const & row);
    bool lookup(pospos_t const & at, datarow_t & row);
    pospos_t movefirst(datarow_t & row);
    pospos_t movelast(datarow_t & row);
    pospos_t movemin(datarow_t & row);
    pospos_t movemax(datarow_t & row);
    pospos_t movenext(pospos_t & at, datarow_t & row);
    pospos_t moveprev(pospos_t & at, datarow_t & row);
    pospos_t moveup(pospos_t & at, datarow_t & row);
    pospos_t movedown(pospos_t & at, datarow_t & row);
    pospos_t findfirst(rvalue_t const & key, datarow_t & row);
    pospos_t findlast(rvalue_t const & key, datarow_t & row);
    pospos_t findnext(pospos_t & at, datarow_t & row);
    pospos_t findprev(pospos_t & at, datarow_t & row);
    pospos_t movelargest(std::uint32_t n, datarow_t & row);
    pospos_t movesmallest(std::uint32_t n, datarow_t & row);
    pospos_t movemaxle(datarow_t const & key, datarow_t & row);
    pospos_t moveminge(datarow_t const & key, datarow_t & row);

    // ---- set operations; this set is A ----
    void partition(dataset_t & b, std::uint32_t & onlya, std::uint32_t & both, std::uint32_t & onlyb);
    bool partition(dataset_t & b, dataset_t & onlya, dataset_t & both, dataset_t & onlyb, bool replace);
    bias_t versus(dataset_t & b);
    bool isequal(dataset_t & b) { return versus(b).eq(); }
    bool issubset(dataset_t & b) { return versus(b).lt(); }
    bool issuperset(dataset_t & b) { return versus(b).gt(); }
    bool issubseq(dataset_t & b);
    bool issuperseq(dataset_t & b);
    bool isdisjoint(dataset_t & b);
    bool isjoint(dataset_t & b) { return !isdisjoint(b); }
    bool isloose(dataset_t & b);
    bool iscouple(dataset_t & b);
    bool issetcompat(dataset_t const & a, dataset_t const & b) const;
    bool subtract(dataset_t & a, dataset_t & b);
    bool intersect(dataset_t & a, dataset_t & b);
    bool unify(dataset_t & a, dataset_t & b, bool replace);
    bool symdiff(dataset_t & a, dataset_t & b, bool replace);

protected:
    table_t & gettableref() noexcept { return *this; }
    // The row's key column, column count and column types are the
    // template's (err_type for a template column that is no field).
    bool hasrowtype(datarow_t const & row) const;
    // Both templates sound, of one column count and value types.
    bool hasfields(datarow_t const & other) const;
    // No column, or a column that is no field.
    static bool isbadfields(datarow_t const & fields);

private:
    static void copyout(union_t const & data, datarow_t & row);
    pospos_t copied(pospos_t const & at, union_t const & data, datarow_t & row);

    std::uint32_t status_;
    union_t setdata_;
    datarow_t fields_;
};

}  // namespace kvn
