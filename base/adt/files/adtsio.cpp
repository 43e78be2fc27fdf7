// The standard streams of the process as three stream handles.
#include "adt/files/adtsio.h"

namespace kvn {

stdio_t const & stdio_t::sample() {
    static stdio_t const s;
    return s;
}

stdio_t::stdio_t() : stdio_t(1, true) {}

stdio_t::stdio_t(std::uint32_t recsz, bool open)
    : in_(ioc_input, recsz, 0), out_(ioc_output, recsz, 0), err_(ioc_error, recsz, 0) {
    if (open) this->open();
}

stdio_t::stdio_t(std::uint32_t inbuf, std::uint32_t outbuf, std::uint32_t errbuf, std::uint32_t recsz)
    : in_(ioc_input, recsz, inbuf), out_(ioc_output, recsz, outbuf), err_(ioc_error, recsz, errbuf) {
    open();
}

stdio_t::stdio_t(stdio_t const & other) : in_(other.in_), out_(other.out_), err_(other.err_) { open(); }

stdio_t & stdio_t::operator=(stdio_t const & other) {
    if (this == &other) return *this;
    in_ = other.in_;
    out_ = other.out_;
    err_ = other.err_;
    return *this;
}

stdio_t::~stdio_t() {
    try {
        // An exception leaving a destructor would end the process, so whatever close raises is
        // dropped here, and a false answer goes unnoticed.
        close();
    } catch (...) {}
}

bias_t stdio_t::comparewith(stdio_t const & other) const {
    bias_t b = in_.comparewith(other.in_);
    if (!b.eq()) return b;
    b = out_.comparewith(other.out_);
    if (!b.eq()) return b;
    return err_.comparewith(other.err_);
}

streak_t & stdio_t::getstdio(ioclass_t const & ioclass) noexcept {
    return ioclass == ioc_input ? in_ : ioclass == ioc_output ? out_ : err_;
}

streak_t & stdio_t::pick(ioclass_t const & ioclass) {
    // getstdio takes an unknown class for the error stream, so this check must come first, or a
    // wrong class would quietly act on standard error.
    if (ioclass != ioc_error && ioclass != ioc_input && ioclass != ioc_output) KVN_RAISE(err_range);
    return getstdio(ioclass);
}

// Casting const away changes nothing, since the other pick only chooses one of the three members.
streak_t const & stdio_t::pick(ioclass_t const & ioclass) const { return const_cast<stdio_t *>(this)->pick(ioclass); }

bool stdio_t::open() { return in_.open(acc_read, 0) && out_.open(acc_write, 0) && err_.open(acc_error, 0); }

bool stdio_t::close() {
    // Both flushes run before either answer is looked at, so a failed output flush does not keep
    // error from being flushed. A stream that is not open counts as flushed.
    bool const outok = !out_.isopened() || out_.flush(false);
    bool const errok = !err_.isopened() || err_.flush(false);
    if (!outok || !errok) return false;
    // Three separate calls, because a && chain would stop at the first failure and leave the later
    // streams open.
    bool const a = in_.close();
    bool const b = out_.close();
    bool const c = err_.close();
    return a && b && c;
}

}  // namespace kvn
