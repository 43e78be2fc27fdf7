// field_t: a named, typed value (any registered value with a name, a
// label, 32 status bits and an attached user value); record_t: an ordered
// list of fields with one key field kept apart. Records are what a record
// set keeps in its table under their key fields; fields are the column
// templates of data sets. Both are plain values, copied, compared and
// packed into packet buffers.
//
// Stored forms, in the packet buffer's byte order, with no length around
// the whole:
//   field:  name, label (string_t forms), status (xword_t), user data and
//           value (union_t forms);
//   record: count, status (xword_t), user data (union_t form), key field,
//           then the count fields (field forms).
#pragma once

#include <cstdint>

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtstr.h"

namespace kvn {

class tags_t;
class variant_t;

class KVN_API field_t : public union_t {
    KVN_IDENTITY(tid_field)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static field_t const & sample();
    static bias_t compare(field_t const & a, field_t const & b) { return a.comparewith(b); }

    // Empty value, status 0, empty user data, name and label.
    field_t() noexcept = default;
    field_t(field_t const & other) = default;
    field_t & operator=(field_t const & other);
    explicit field_t(string_t const & name);
    // The default value of type (err_typeid when it has no descriptor).
    field_t(string_t const & name, typeid_t type);
    // A copy of value.
    field_t(string_t const & name, rvalue_t const & value);
    ~field_t() override;

    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    string_t const & getlabel() const noexcept { return label_; }
    void setlabel(string_t const & label) { label_ = label; }
    std::uint32_t getstatus() const noexcept { return status_; }
    bool getstatus(std::uint32_t mask) const noexcept { return (status_ & mask) != 0; }
    void setstatus(std::uint32_t mask, bool on) noexcept { status_ = on ? status_ | mask : status_ & ~mask; }
    union_t const & getuserdata() const noexcept { return userdata_; }
    void setuserdata(union_t const & data) { userdata_ = data; }

    // The value as the union it is.
    union_t const & getunion() const noexcept { return *this; }
    bool isempty() const noexcept { return !hasdata(); }
    // Drops the value; name, label, status and user data stay.
    void setempty() noexcept { union_t::destroy(); }
    // The value and its type become a copy of value.
    void setvalue(rvalue_t const & value) { union_t::create(value); }
    // The value's type is registered and comparable; an empty field is no
    // key.
    bool iskey() const;
    // err_nofield unless iskey(); err_empty when the value is empty.
    void chkiskey() const;
    void chknotempty() const;

    // The name and value from text cut at separator (with undouble a
    // doubled separator is a literal one): one token sets the name alone,
    // two the name and a string value, more the name and a vector of
    // strings of the rest. err_empty, the field unchanged, for a text
    // without tokens.
    void setnvtext(string_t const & text, string_t const & separator, bool undouble);

    // Names first, then the values as unions; label, status and user data
    // take no part.
    bias_t comparewith(field_t const & other) const;
    bool operator==(field_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(field_t const & other) const { return !comparewith(other).eq(); }

    // False at once when append is false. A failed read answers false with
    // the field and pos unchanged.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    std::uint32_t status_ = 0;
    union_t userdata_;
    string_t name_;
    string_t label_;
};

class KVN_API record_t : public vector_t {
    KVN_IDENTITY(tid_record)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static record_t const & sample();
    static bias_t compare(record_t const & a, record_t const & b) { return a.comparewith(b); }

    // A field index that names no field.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;
    // ";" between fields and ":" between a field's name and its value.
    static string_t const & getstdfldsep();
    static string_t const & getstdvalsep();

    record_t() noexcept = default;
    record_t(record_t const & other) = default;
    record_t & operator=(record_t const & other);
    // The fields of the variant, then field 0 made the key field
    // (err_nofield when there is none or it is no key).
    explicit record_t(variant_t const & items);
    // The fields of the text with the standard separators, then field 0
    // made the key field (err_nofield as above).
    record_t(string_t const & text, bool undouble);
    record_t(string_t const & text, bool undouble, string_t const & fieldsep, string_t const & valuesep);
    ~record_t() override;

    // ---- fields; the key field is not counted ----
    std::uint32_t getfieldcount() const noexcept { return count_; }
    bool isempty() const noexcept { return count_ == 0; }
    bool hasfield(std::uint32_t i) const noexcept { return i < count_; }
    // err_empty without fields; err_nofield for a missing field; err_index
    // when either end of the range is missing.
    void chknotempty() const;
    void chkhasfield(std::uint32_t i) const;
    void chkvalidrange(std::uint32_t first, std::uint32_t last) const;
    field_t const & getfield(std::uint32_t i) const;
    field_t const & getkeyfield() const noexcept { return key_; }
    typeid_t getkeytid() const noexcept { return key_.gettypeid(); }
    // The key field becomes a copy of field (err_nofield, nothing changed,
    // when it is no key).
    void setkeyfield(field_t const & field);
    // Field i becomes the key field and leaves the list (err_nofield,
    // nothing changed, when it is missing or no key).
    void setkeyfield(std::uint32_t i);
    // False when the field is missing, empty or of another type than target.
    bool getfieldvalue(std::uint32_t i, lvalue_t const & target) const;
    bool getfieldvalue(string_t const & name, lvalue_t const & target) const;
    // err_nofield for a missing field.
    void setfield(std::uint32_t i, field_t const & field);
    // False for a missing field; else its value (type included) replaced.
    bool setfieldvalue(std::uint32_t i, rvalue_t const & value);
    // The first field of the name; when there is none, with add a new field
    // is appended, without false.
    bool setfieldvalue(string_t const & name, rvalue_t const & value, bool add);
    // Appends a copy; the new count.
    std::uint32_t addfield(field_t const & field);
    // Removes field i, the others keeping their order (err_nofield).
    void purgefield(std::uint32_t i);
    // Removes every field with a status bit of mask; a removed field's slot
    // takes the last surviving field of that moment.
    void purgefields(std::uint32_t mask, bool keepspace);
    // One field per item: a copy of an item that is a field, else a field
    // without a name holding the item.
    void appendfields(variant_t const & items);
    // One field per string, named by it, without a value. err_type for a
    // series of another type.
    void appendfields(rseries_t const & names);
    void appendfields(string_t const & text, bool undouble);
    void appendfields(string_t const & text, bool undouble, string_t const & fieldsep, string_t const & valuesep);
    // Renames fields 0 .. min(count, extent) - 1 (err_type as above).
    void setfieldnames(rseries_t const & names);
    // The tags recreated with (name, index) of every field; the count. With
    // no fields 0, the tags untouched.
    std::uint32_t getfieldnames(tags_t & tags) const;
    // The first field of exactly that name / with a status bit of mask at
    // or after start; npos when none.
    std::uint32_t findfield(string_t const & name) const;
    std::uint32_t findfield(std::uint32_t mask, std::uint32_t start) const;
    // Copies of fields first .. last appended to out (nothing when first >
    // last); err_index for a missing end.
    void getslice(std::uint32_t first, std::uint32_t last, record_t & out) const;
    // Fields first .. last become source's fields 0 .. last - first.
    void setslice(std::uint32_t first, std::uint32_t last, record_t const & source);
    // The field storage released, count 0; key field, status and user data
    // stay.
    void setempty();

    bool getstatus(std::uint32_t mask) const noexcept { return (status_ & mask) != 0; }
    void setstatus(std::uint32_t mask, bool on) noexcept { status_ = on ? status_ | mask : status_ & ~mask; }
    union_t const & getuserdata() const noexcept { return userdata_; }
    void setuserdata(union_t const & data) { userdata_ = data; }

    // The key fields; the field lists take no part.
    bias_t comparewith(record_t const & other) const { return key_.comparewith(other.key_); }
    bool operator==(record_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(record_t const & other) const { return !comparewith(other).eq(); }

    // False at once when append is false. A failed read answers false with
    // the record and pos unchanged; a count the bytes left cannot hold is
    // refused before anything is made.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    field_t const & getfieldnochk(std::uint32_t i) const;
    field_t & getfieldref(std::uint32_t i);
    field_t & getfieldref(string_t const & name);
    // Room for one more field.
    void autoexpand();
    // Storage for exactly n fields.
    void mallocate(std::uint32_t n);
    void setfieldcount(std::uint32_t n) noexcept { count_ = n; }

private:
    // Slot i, with no check against the count.
    field_t & slot(std::uint32_t i);
    std::uint32_t count_ = 0;
    std::uint32_t status_ = 0;
    union_t userdata_;
    field_t key_;
};

}  // namespace kvn
