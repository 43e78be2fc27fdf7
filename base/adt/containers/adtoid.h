// oid_t: names a typed object by a text name and a type number. Persistent
// storage and the telephony devices name their objects with it.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API oid_t : public object_t {
    KVN_ROOT_IDENTITY(tid_oid)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared identifier with an empty name and type number 0.
    static oid_t const & sample();

    oid_t() noexcept : name_(), tid_(tid_none) {}
    oid_t(string_t const & name, typeid_t tid) noexcept : name_(name), tid_(tid) {}
    // Shares the name string and copies the number.
    oid_t(oid_t const & other) noexcept : name_(other.name_), tid_(other.tid_) {}
    oid_t & operator=(oid_t const & other) noexcept;
    virtual ~oid_t();

    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) noexcept { name_ = name; }
    typeid_t gettypeid() const noexcept { return tid_; }
    void settypeid(typeid_t tid) noexcept { tid_ = tid; }
    void setnametid(string_t const & name, typeid_t tid) noexcept {
        name_ = name;
        tid_ = tid;
    }

    // The type numbers first, as unsigned numbers; equal numbers order by
    // the names.
    bias_t comparewith(oid_t const & other) const;
    static bias_t compare(oid_t const & a, oid_t const & b) { return a.comparewith(b); }
    bool operator==(oid_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(oid_t const & o) const { return !comparewith(o).eq(); }
    bool operator<(oid_t const & o) const { return comparewith(o).lt(); }
    bool operator>(oid_t const & o) const { return comparewith(o).gt(); }
    bool operator<=(oid_t const & o) const { return comparewith(o).le(); }
    bool operator>=(oid_t const & o) const { return comparewith(o).ge(); }

    // The type number as a typeid_t, then the name in the string's form.
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with this identifier and pos unchanged, when either part
    // cannot be read.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    string_t name_;
    typeid_t tid_;
};

}  // namespace kvn
