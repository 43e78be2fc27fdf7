// error_t: the one exception of the library and of every deliverable. A
// violated precondition is reported through system_t::raise, which throws an
// error_t by value; handlers catch it by constant reference and decide by its
// code alone (the codes are in adtsys.h).
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API error_t : public object_t {
public:
    explicit error_t(std::uint32_t code = 0);
    error_t(string_t const & file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid);
    error_t(error_t const & other);
    error_t & operator=(error_t const & other);
    virtual ~error_t();

    string_t getfilename() const { return file_; }
    void setfilename(string_t const & file) { file_ = file; }
    std::uint32_t geterrcode() const noexcept { return code_; }
    void seterrcode(std::uint32_t code) noexcept { code_ = code; }
    std::uint32_t getfilectx() const noexcept { return line_; }
    void setfilectx(std::uint32_t line) noexcept { line_ = line; }
    std::uint32_t getmsgid() const noexcept { return msgid_; }
    void setmsgid(std::uint32_t msgid) noexcept { msgid_ = msgid; }

    // Throws code err_rerun with no file, line or message identifier.
    [[noreturn]] static void raise();
    // Throws a fresh copy of e (never a rethrow of the exception in flight).
    [[noreturn]] static void raise(error_t const & e);
    [[noreturn]] static void raise(string_t const & file, std::uint32_t line, std::uint32_t code, std::uint32_t msgid);

private:
    std::uint32_t msgid_;
    std::uint32_t code_;
    std::uint32_t line_;
    string_t file_;
};

}  // namespace kvn
