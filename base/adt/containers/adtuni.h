// union_t: one value of any registered type, or nothing. The library's
// universal value: callback cookies, the items of every variant (so every RPC
// argument list and event's data), configuration items and state-machine data
// are unions. Copies share one counted block (unionimpl_t); the first write
// through any holder gives that holder a private copy. A plain value of at
// most four bytes needs no block: the union holds it in its own field, so
// making, copying and dropping such a union allocates nothing and counts
// nothing.
//
// The block's count changes atomically, so copies of one union may be made,
// read and dropped on several threads at once; writing through one union
// object while another thread uses that same object still needs a lock.
#pragma once

#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>

#include "adt/containers/adtjar.h"

namespace kvn {

// The shared block of a union: the value's storage (zero-filled, in the
// same heap allocation as the record, or a heap block of its own once it has
// grown past that room), the count of unions that hold the block, the pitch
// (the size of the value in the storage, never more than the storage) and the
// type (never 0). The value in the storage is always constructed.
//
// Every operation is static and takes the holder's block pointer; the ones
// that may replace or clear the block take it by reference.
class KVN_API unionimpl_t {
public:
    // A block holding the default value of t, count 1. Raises err_typeid when
    // t has no registered descriptor (nothing is left allocated), and passes
    // on what the value's construction raises after freeing the block.
    static unionimpl_t * makeunion(typeid_t t);
    // A block holding a copy of v's value with v's type: the default value,
    // then v assigned to it. Raises err_typeid as makeunion and err_empty
    // when v has no address.
    static unionimpl_t * makevalue(rvalue_t const & v);
    // The same two with the type's descriptor c already looked up.
    // REQUIRES: v has an address and c is the descriptor of v's type.
    static unionimpl_t * makedefault(curator_t & c);
    static unionimpl_t * makevalue(curator_t & c, rvalue_t const & v);
    // A block holding the size bytes at from as a value of the plain type t.
    // REQUIRES: t is plain and size is its element size.
    static unionimpl_t * makeplain(typeid_t t, std::uint32_t size, void const * from);
    // Drops the holder's share (the pointer becomes null); the last holder
    // destroys the value and frees the block.
    static void freeunion(unionimpl_t *& p) noexcept { dereference(p); }
    // The holder lets go of its block and shares q (nothing when they are
    // the same block).
    static void copyunion(unionimpl_t *& p, unionimpl_t * q) noexcept;
    // True when both are null or both hold the same type.
    static bool equaltraits(unionimpl_t const * p, unionimpl_t const * q) noexcept {
        return gettypeid(p) == gettypeid(q);
    }
    // The held value for reading (the block stays shared); for writing
    // (made private first). REQUIRES: p not null.
    static rvalue_t getvalue(unionimpl_t const * p) noexcept {
        assert(p != nullptr);
        return rvalue_t(p->data_, p->type_);
    }
    static lvalue_t grabvalue(unionimpl_t *& p);
    // Writes the eight bytes at from over the value when the block holds a
    // plain value of type t of eight bytes and no other union shares it;
    // false, with nothing written, otherwise. REQUIRES: p not null, t 0 or plain.
    static bool overwriteplain(unionimpl_t * p, typeid_t t, void const * from) noexcept {
        assert(p != nullptr);
        if (p->type_ != t || p->pitch_ != sizeof(std::uint64_t) || p->refc_.load(std::memory_order_acquire) != 1)
            return false;
        std::memcpy(p->data_, from, sizeof(std::uint64_t));
        return true;
    }
    // Makes the block private, then sets its value from v: assigned when the
    // type is the same, else the old value is destroyed and a copy of v of
    // v's type takes its place (a plain value's storage is reused, growing
    // when v's type is larger). When the copy raises, the old value stays
    // and the error passes on. REQUIRES: p not null.
    static void setvalue(unionimpl_t *& p, rvalue_t const & v);
    // The value's address for writing (made private first) and for reading.
    // REQUIRES: p not null.
    static void * getrefaddr(unionimpl_t *& p);
    static void const * getaddr(unionimpl_t const * p) noexcept {
        assert(p != nullptr);
        return p->data_;
    }
    // 0 for a null block.
    static std::uint32_t getpitch(unionimpl_t const * p) noexcept { return p ? p->pitch_ : 0; }
    static typeid_t gettypeid(unionimpl_t const * p) noexcept { return p ? p->type_ : tid_none; }
    static std::uint32_t getrefc(unionimpl_t const * p) noexcept {
        return p ? p->refc_.load(std::memory_order_acquire) : 0;
    }
    // Adds a holder; null stays null.
    static unionimpl_t * reference(unionimpl_t * p) noexcept {
        if (p != nullptr) p->refc_.fetch_add(1, std::memory_order_relaxed);
        return p;
    }
    static unionimpl_t * fakeunion(unionimpl_t * p) noexcept { return reference(p); }

protected:
    // A record of count 1 with zeroed storage for a value of c's type behind
    // it, in one allocation; the value is not constructed yet.
    static unionimpl_t * createblock(curator_t const & c);
    static unionimpl_t * createblock(typeid_t t, std::uint32_t size);
    // Frees the storage and the record without touching the value.
    static void destroyblock(unionimpl_t *& p) noexcept;
    // The room for the value that the record's own allocation holds.
    static unsigned char * roomof(unionimpl_t * p) noexcept;
    // Frees the value's storage when it is a block of its own.
    static void freestorage(unionimpl_t * p) noexcept;
    // Destroys the value, then frees the block.
    static void destroyimpl(unionimpl_t *& p) noexcept;
    // Copy on write: a shared block is replaced by a private copy.
    static void divorce(unionimpl_t *& p);
    // Clears the holder's pointer and drops its share. In line: a map's
    // walk drops a share at every step.
    static void dereference(unionimpl_t *& p) noexcept {
        unionimpl_t * q = p;
        p = nullptr;
        if (q == nullptr) return;
        // The holder that takes the count from 1 to 0 is the last one; its
        // acquire sees every write the other holders made before letting go.
        // A holder that reads 1 is the only one: no other can appear, since
        // a new holder is made only from an existing one, so it needs no
        // change.
        if (q->refc_.load(std::memory_order_acquire) == 1 || q->refc_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroyimpl(q);
    }

private:
    // The two ways setvalue changes the type of a private block p, from a
    // value of descriptor oc to v of descriptor nc.
    static void replaceplain(unionimpl_t * p, curator_t & oc, curator_t & nc, rvalue_t const & v);
    static void replacevalue(unionimpl_t * p, curator_t & oc, curator_t & nc, rvalue_t const & v);

private:
    void * data_ = nullptr;
    std::atomic<std::uint32_t> refc_{0};
    std::uint32_t pitch_ = 0;
    typeid_t type_ = tid_none;
};

class KVN_API union_t : public jar_t {
    KVN_ROOT_IDENTITY(tid_union)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty union.
    static union_t const & sample();

    // ---- construction ----
    // Empty.
    union_t() noexcept { setword(0); }
    // Shares the other's block (or copies the value held in its field).
    union_t(union_t const & other) noexcept : jar_t(other) {
        setword(other.getword());
        unionimpl_t::reference(getblock());
    }
    union_t(union_t && other) noexcept : jar_t(other) {
        setword(other.getword());
        other.setword(0);
    }
    // The default value of t; raises err_typeid when t has no descriptor.
    explicit union_t(typeid_t t) { setword(makefield(t)); }
    // A copy of v's value with v's type; raises as unionimpl_t::makevalue.
    explicit union_t(rvalue_t const & v) { setword(makefield(v)); }
    ~union_t() override {
        if (unionimpl_t * p = getblock()) unionimpl_t::freeunion(p);
    }

    // Shares the other's block, or takes the value held in its field
    // (nothing for the same union or block).
    union_t & operator=(union_t const & other) noexcept;
    union_t & operator=(union_t && other) noexcept;

    // Release what the union holds, then as the constructors. When the new
    // value cannot be made the union is left empty and the error passes on.
    void create(typeid_t t);
    void create(rvalue_t const & v);
    // Releases what the union holds: it becomes empty.
    void destroy() noexcept { release(); }
    // Exchanges what two unions hold.
    void swap(union_t & other) noexcept;

    // ---- queries ----
    bool hasdata() const noexcept { return getword() != 0; }
    // The held type, 0 when empty.
    typeid_t gettypeid() const noexcept { return isinfield() ? fieldtype() : unionimpl_t::gettypeid(getblock()); }
    // hastype(0) is true for an empty union.
    bool hastype(typeid_t t) const noexcept { return gettypeid() == t; }
    // Both empty, or both holding values of one type.
    bool hastraits(union_t const & other) const noexcept { return gettypeid() == other.gettypeid(); }
    // How many unions share this one's block; 0 when empty, 1 for a value
    // held in the field (no other union holds it). A small plain value is
    // held in the field, so a copy of such a union has no block to share
    // and both answer 1.
    std::uint32_t getrefc() const noexcept { return isinfield() ? 1 : unionimpl_t::getrefc(getblock()); }
    // Raise err_empty when empty, err_type when the type is not t, and
    // err_traits when the traits differ from other's.
    void chkhasdata() const;
    void chkhastype(typeid_t t) const;
    void chkhastraits(union_t const & other) const;

    // ---- the value ----
    // The addresses below lie in the block, or in this union itself for a
    // value held in its field: they hold while this union keeps its value.
    //
    // The held value for reading (no copy; the block stays shared). Raises
    // err_empty when empty.
    rvalue_t getvalue() const {
        std::uint32_t const head = gethead();
        if ((head & infieldbit) != 0) return rvalue_t(field_ + valueoffset, typeid_t(head >> 1));
        std::uint64_t const w = getword();
        if (w == 0) chkhasdata();  // raises
        return unionimpl_t::getvalue(blockof(w));
    }
    // The held value for writing, the block made private first. Raises
    // err_empty when empty.
    lvalue_t grabvalue();
    // Copies the held value out into d, a live value of the same type: the
    // held value is assigned over d's. When the union is empty, d carries
    // another type or has no address, raises err_type (err_empty for no
    // address), or answers false with d untouched when quiet is true.
    bool getvalue(lvalue_t const & d, bool quiet) const;
    // Sets the held value from v: an empty union first takes v's type; a
    // union of another type changes to v's (see unionimpl_t::setvalue).
    // Raises err_typeid when v's type has no descriptor and err_empty when v
    // has no address.
    void setvalue(rvalue_t const & v);
    // Writes a plain value over the held one when the union already holds a
    // value of its type of its own (in the field, or in a block of eight
    // bytes no other union shares), without the lookups of setvalue: what
    // setvalue would leave. False, with the union untouched, when it holds
    // anything else (always for type 0, which no union holds). from holds
    // the value's bytes, zero-filled to eight bytes. REQUIRES: t 0 or a
    // plain type whose values take at most eight bytes.
    bool overwriteplain(typeid_t t, void const * from) noexcept {
        // The field's head names the type of a value held there (a plain
        // type's number is small): one test for the common case.
        if (gethead() == std::uint32_t(fieldof(t))) [[likely]] {
            // The field's bytes past the value are zero, as those of from are.
            std::memcpy(field_ + valueoffset, from, fieldroom);
            return true;
        }
        std::uint64_t const w = getword();
        if (w == 0 || (w & infieldbit) != 0) return false;
        return unionimpl_t::overwriteplain(blockof(w), t, from);
    }

    // ---- comparison ----
    // Types first (an empty union is type 0, so it is less than any value);
    // with one type: undetermined when that type has no descriptor (two
    // empty unions included) or is not comparable, else the values' order.
    bias_t comparewith(union_t const & other) const;
    static bias_t compare(union_t const & a, union_t const & b) { return a.comparewith(b); }
    // Equal only when the comparison says equal: two empty unions are not.
    bool operator==(union_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(union_t const & other) const { return !comparewith(other).eq(); }

    // ---- serialised form: the type (typeid_t), then the value ----
    // The value follows only when the type is not 0 and is serialisable; a
    // value of a type that is not serialisable is left out. False, writing
    // nothing, when append is false, when the held type has lost its
    // descriptor, or when the value cannot be packed.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Reads the type and, for a serialisable type, the value. Type 0 empties
    // the union. The type comes from data, so it is checked before anything
    // is built: a number without a registered descriptor raises err_typeid,
    // and a type that is not serialisable (its value was never written, so
    // nothing says what it held) raises err_noserial. A value cut short, or
    // unions nested more than 64 deep inside one another, answer false. On every failure, raised or answered, the union and pos
    // are left as they were.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // The value's address for reading, and for writing after the block is
    // made private. Raise err_empty when empty.
    void const * getaddr() const;
    void * getrefaddr();

private:
    // The one field is 0 (empty), the address of a block, or a value held
    // in place: its first four bytes then hold bit 0 set (a block's address
    // never has it) with the type number above, and the last four the
    // value. The field is storage of bytes, so the value's descriptor may
    // write the value there as its own type; the union reads and writes the
    // field as a whole word through memcpy.
    static constexpr std::uint64_t infieldbit = 1;
    static constexpr std::uint32_t valueoffset = 4;
    static constexpr std::uint32_t fieldroom = 4;
    static_assert(sizeof(unionimpl_t *) == sizeof(std::uint64_t));

    std::uint64_t getword() const noexcept {
        std::uint64_t w;
        std::memcpy(&w, field_, sizeof w);
        return w;
    }
    void setword(std::uint64_t w) noexcept { std::memcpy(field_, &w, sizeof w); }
    // The low half of the word, the field's first four bytes: bit 0 and the
    // type of a value held there. A walk writes a value's bytes over the
    // same union at every step and reads it back: the reads that test the
    // head leave the value's bytes alone, so none waits for that write to
    // reach the cache.
    std::uint32_t gethead() const noexcept {
        static_assert(std::endian::native == std::endian::little);
        std::uint32_t h;
        std::memcpy(&h, field_, sizeof h);
        return h;
    }
    bool isinfield() const noexcept { return (getword() & infieldbit) != 0; }
    typeid_t fieldtype() const noexcept { return typeid_t(std::uint32_t(getword()) >> 1); }
    // The block; null when empty or when the value is in the field.
    unionimpl_t * getblock() const noexcept { return blockof(getword()); }
    static unionimpl_t * blockof(std::uint64_t w) noexcept {
        return (w & infieldbit) != 0 ? nullptr : reinterpret_cast<unionimpl_t *>(w);
    }
    void setblock(unionimpl_t * p) noexcept {
        assert((reinterpret_cast<std::uint64_t>(p) & infieldbit) == 0);
        setword(reinterpret_cast<std::uint64_t>(p));
    }
    // The address of the value, in the field or in the block. REQUIRES: data.
    void const * valueaddr() const noexcept;
    void * valueaddr() noexcept { return const_cast<void *>(static_cast<union_t const *>(this)->valueaddr()); }

    // The size of a value of t, with descriptor c, when it is held in the
    // field; 0 when values of t need a block.
    static std::uint32_t fieldsize(typeid_t t, curator_t const & c);
    // The field word holding the default value of t, or a copy of v.
    static std::uint64_t makefield(typeid_t t);
    static std::uint64_t makefield(rvalue_t const & v);
    // The field word of a value of t held in place; its value bytes are 0.
    static std::uint64_t fieldof(typeid_t t) noexcept { return std::uint64_t(std::uint32_t(t)) << 1 | infieldbit; }
    // Drops what the field holds; the union becomes empty.
    void release() noexcept;

    // A callback publishes its cookies to callers on other threads: it reads
    // and exchanges the word atomically, and lends shares of the block.
    friend class callback_t;
    // A key or datum of a map holds a block without a union around it: it
    // takes a union's share of its block and makes unions shares of it.
    friend class mapvalue_t;
    std::atomic_ref<std::uint64_t> atomicword() const noexcept {
        return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t *>(const_cast<unsigned char *>(field_)));
    }
    std::uint64_t loadword() const noexcept { return atomicword().load(std::memory_order_acquire); }
    // Puts other's word in this union's place and other takes the old one.
    void exchangeword(union_t & other) noexcept {
        other.setword(atomicword().exchange(other.getword(), std::memory_order_acq_rel));
    }

    alignas(std::uint64_t) unsigned char field_[sizeof(std::uint64_t)];
};

}  // namespace kvn
