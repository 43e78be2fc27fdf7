// Small values built from strings: strid_t, a name with a number; strstr_t,
// a name with a string value (a name/value pair, also a two-part key);
// stritem_t, a name with a value of any registered type and a state word.
// Configuration notes and the callers that pass names with values use them.
#pragma once

#include "adt/containers/adtuni.h"
#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API strid_t : public system_t {
    KVN_ROOT_IDENTITY(tid_strid)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static strid_t const & sample();

    strid_t() noexcept : id_(0) {}
    strid_t(strid_t const & other) = default;
    strid_t(string_t const & name, std::uint32_t id) : id_(id), name_(name) {}
    virtual ~strid_t() = default;
    strid_t & operator=(strid_t const & other) = default;

    std::uint32_t getid() const noexcept { return id_; }
    void setid(std::uint32_t id) noexcept { id_ = id; }
    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    void setstrid(string_t const & name, std::uint32_t id) { name_ = name, id_ = id; }

    // The ids (unsigned) first, then the names.
    bias_t comparewith(strid_t const & other) const;
    static bias_t compare(strid_t const & a, strid_t const & b) { return a.comparewith(b); }
    bool operator==(strid_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(strid_t const & o) const { return !comparewith(o).eq(); }
    bool operator<(strid_t const & o) const { return comparewith(o).lt(); }
    bool operator>(strid_t const & o) const { return comparewith(o).gt(); }
    bool operator<=(strid_t const & o) const { return comparewith(o).le(); }
    bool operator>=(strid_t const & o) const { return comparewith(o).ge(); }

    // The id as a 32-bit word, then the name. Only in append mode.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Reads into the fields; false at the first part that cannot be read
    // (the fields read before it keep their new values).
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    std::uint32_t id_;
    string_t name_;
};

class KVN_API strstr_t : public system_t {
    KVN_ROOT_IDENTITY(tid_strstr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static strstr_t const & sample();

    strstr_t() noexcept {}
    strstr_t(strstr_t const & other) = default;
    strstr_t(string_t const & name, string_t const & value) : name_(name), value_(value) {}
    // Name s and an empty value, or s for both.
    strstr_t(string_t const & s, bool both) : name_(s), value_(both ? s : string_t()) {}
    virtual ~strstr_t() = default;
    strstr_t & operator=(strstr_t const & other) = default;

    string_t const & getname() const noexcept { return name_; }
    string_t const & getvalue() const noexcept { return value_; }
    void setname(string_t const & s) { name_ = s; }
    void setvalue(string_t const & s) { value_ = s; }
    void setnameval(string_t const & s) { name_ = s, value_ = s; }
    void setnameval(string_t const & name, string_t const & value) { name_ = name, value_ = value; }
    // The name followed directly by the value.
    string_t gettext() const { return name_ + value_; }

    // The names, then the values.
    bias_t comparewith(strstr_t const & other) const;
    static bias_t compare(strstr_t const & a, strstr_t const & b) { return a.comparewith(b); }
    bool operator==(strstr_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(strstr_t const & o) const { return !comparewith(o).eq(); }
    bool operator<(strstr_t const & o) const { return comparewith(o).lt(); }
    bool operator>(strstr_t const & o) const { return comparewith(o).gt(); }
    bool operator<=(strstr_t const & o) const { return comparewith(o).le(); }
    bool operator>=(strstr_t const & o) const { return comparewith(o).ge(); }

    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    string_t name_;
    string_t value_;
};

class KVN_API stritem_t : public system_t {
    KVN_ROOT_IDENTITY(tid_stritem)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static stritem_t const & sample();

    explicit stritem_t(std::uint32_t state = 0) noexcept : state_(state) {}
    stritem_t(stritem_t const & other) = default;
    stritem_t(string_t const & name, std::uint32_t state) : state_(state), name_(name) {}
    stritem_t(string_t const & name, union_t const & data, std::uint32_t state)
        : state_(state), data_(data), name_(name) {}
    virtual ~stritem_t() = default;
    stritem_t & operator=(stritem_t const & other) = default;

    std::uint32_t getstate() const noexcept { return state_; }
    void setstate(std::uint32_t state) noexcept { state_ = state; }
    union_t const & getdata() const noexcept { return data_; }
    void setdata(union_t const & data) { data_ = data; }
    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }

    // The names alone: state and data are not compared.
    bias_t comparewith(stritem_t const & other) const { return name_.comparewith(other.name_); }
    static bias_t compare(stritem_t const & a, stritem_t const & b) { return a.comparewith(b); }
    bool operator==(stritem_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(stritem_t const & o) const { return !comparewith(o).eq(); }
    bool operator<(stritem_t const & o) const { return comparewith(o).lt(); }

    // The state as a 32-bit word, the data in the union's form, the name.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    std::uint32_t state_;
    union_t data_;
    string_t name_;
};

}  // namespace kvn
