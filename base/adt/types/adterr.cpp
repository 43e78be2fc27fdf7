/*
 * Builds, copies and throws the library's exception; the raise overload taking a file and line
 * builds a temporary and hands it to the one taking an error_t.
 */
#include "adt/types/adterr.h"

namespace kvn {

error_t::error_t(std::uint32_t code) : msgid_(0), code_(code), line_(0) {}

error_t::error_t(string_t const & file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid)
    : msgid_(msgid), code_(code), line_(line), file_(file) {}

error_t::error_t(error_t const & other)
    : object_t(other), msgid_(other.msgid_), code_(other.code_), line_(other.line_), file_(other.file_) {}

error_t & error_t::operator=(error_t const & other) {
    if (this != &other) {
        msgid_ = other.msgid_;
        code_ = other.code_;
        line_ = other.line_;
        file_ = other.file_;
    }
    return *this;
}

error_t::~error_t() = default;

void error_t::raise() { throw error_t(err_rerun); }

// The copy is made from the static type, so an object of a class derived from error_t arrives at
// the handler as a plain error_t.
void error_t::raise(error_t const & e) { throw error_t(e); }

void error_t::raise(string_t const & file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid) {
    raise(error_t(file, line, code, msgid));
}

}  // namespace kvn
