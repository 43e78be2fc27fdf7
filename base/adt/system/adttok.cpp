// token_t: the owner of one open system object.
#include "adt/system/adttok.h"

#include "posix/osbody.h"

namespace kvn {

token_t const & token_t::sample() {
    static token_t const s;
    return s;
}

// The words are zeroed first because duplicate() begins with release(), which would otherwise
// close whatever the raw memory seemed to hold.
token_t::token_t(token_t const & other) noexcept : data_{nullptr, nullptr, 0} { duplicate(other); }

// Assigning a token to itself must do nothing: duplicate() would close the object first and then
// try to duplicate the closed handle.
token_t & token_t::operator=(token_t const & other) noexcept {
    if (this != &other) duplicate(other);
    return *this;
}

void token_t::setdata(tokendata_t const & data) noexcept {
    release();
    data_ = data;
}

void token_t::swap(token_t & other) noexcept {
    tokendata_t const held = data_;
    data_ = other.data_;
    other.data_ = held;
}

void token_t::chkisnil() const {
    if (isnotnil()) KVN_RAISE(err_nilstate);
}

void token_t::chkisnotnil() const {
    if (isnil()) KVN_RAISE(err_nilstate);
}

// The platform layer's bodies tell these kinds apart by its own constants.
static_assert(tok_standard == os::knobstandard && tok_library == os::knoblibrary && tok_thread == os::knobthread);

void const * token_t::fromfd(std::int32_t fd) noexcept { return os::fdhandle(fd); }

std::int32_t token_t::tofd(void const * handle) noexcept { return os::handlefd(handle); }

bool token_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool token_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

// Compares the words, not the objects behind them: a copy whose duplicate got another handle value
// is unequal to its source.
bias_t token_t::comparewith(token_t const & other) const noexcept {
    auto const number = [](void const * p) { return reinterpret_cast<std::uintptr_t>(p); };
    bias_t r = bias_t::order(number(data_.handle), number(other.data_.handle));
    if (r.eq()) r = bias_t::order(number(data_.owner), number(other.data_.owner));
    if (r.eq()) r = bias_t::order(data_.knob, other.data_.knob);
    return r;
}

void const * token_t::osduplicate(void const * owner, void const * handle, std::uint32_t & knob) noexcept {
    return os::tokduplicate(owner, handle, knob);
}

bool token_t::osrelease(void const * owner, void const * handle, std::uint32_t knob) noexcept {
    return os::tokrelease(owner, handle, knob);
}

void token_t::release() noexcept {
    // The null test keeps a nil token from closing anything, and the zeroing after it lets the
    // destructor run after nilify() without closing twice.
    if (data_.handle != nullptr) osrelease(data_.owner, data_.handle, data_.knob);
    data_ = tokendata_t{nullptr, nullptr, 0};
}

void token_t::duplicate(token_t const & other) noexcept {
    // Read the other's words first: other may be a part of this token's
    // owner that the release below does not touch, but never this token.
    tokendata_t const from = other.data_;
    release();
    if (from.handle == nullptr) return;
    // Goes in as the source's kind and may come back changed, so the new words are put together
    // only after the call. On failure the handle is null and isnil() is true, whatever owner and
    // knob hold.
    std::uint32_t knob = from.knob;
    void const * const handle = osduplicate(from.owner, from.handle, knob);
    data_ = tokendata_t{from.owner, handle, knob};
}

}  // namespace kvn
