// ustring_t: a library string that knows which Unicode form its characters
// are in (UTF-8 in 1-byte, UTF-16 in 2-byte or UTF-32 in 4-byte characters),
// converts between the three, validates them, and takes text in from plain
// strings and gives it back out. The system layer turns file and device
// names into UTF-16 through it. Every conversion is strict: overlong forms,
// encoded or unpaired surrogates, code points above U+10FFFF and stray or
// missing continuation bytes are all refused.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

enum utf_t : std::uint32_t { utf_8 = 0, utf_16 = 1, utf_32 = 2 };

class KVN_API ustring_t : public string_t {
    KVN_IDENTITY(tid_ustring)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty UTF-8 string.
    static ustring_t const & sample();

    // The character width of a form (1 for anything but UTF-16 and UTF-32),
    // and the form of a width (UTF-8 for anything but 2 and 4).
    static constexpr std::uint32_t utf2wid(std::uint32_t format) noexcept {
        return format == utf_16 ? 2 : format == utf_32 ? 4 : 1;
    }
    static constexpr utf_t wid2utf(std::uint32_t width) noexcept {
        return width == 2 ? utf_16 : width == 4 ? utf_32 : utf_8;
    }

    // Empty, UTF-8.
    ustring_t() noexcept : format_(utf_8) {}
    // Shares the string and copies the form.
    ustring_t(ustring_t const & other) noexcept : string_t(other), format_(other.format_) {}
    ustring_t & operator=(ustring_t const & other) noexcept;
    // A copy, then setformat(format); when that fails the copy keeps its form.
    ustring_t(ustring_t const & other, utf_t format);
    // fromstring(text, format); empty when that fails.
    ustring_t(string_t const & text, utf_t format);
    virtual ~ustring_t();

    utf_t getformat() const noexcept { return format_; }
    bool hasformat(utf_t format) const noexcept { return format_ == format; }
    // Converts the text into format; an empty string only takes the form.
    // True at once when the form is already format; false, with the string
    // unchanged, when the text cannot be converted. Raises err_range for a
    // form outside UTF-8, UTF-16 and UTF-32.
    bool setformat(utf_t format);

    // Takes text whose characters are code units of format (UTF-8 bytes,
    // UTF-16 units or UTF-32 code points) and stores it as UTF-8; an empty
    // text is stored empty in format. False, with the string unchanged, when
    // the text is not valid in that form (or a character does not fit one
    // of its units). The first form reads the form from the text's width.
    bool fromstring(string_t const & text);
    bool fromstring(string_t const & text, utf_t format);
    // A plain string of the text in format; empty when it cannot be
    // converted. The second form answers false then, leaving out as it was.
    string_t tostring(utf_t format) const;
    bool tostring(utf_t format, string_t & out) const;

    // Both texts as code points; undetermined when either cannot be
    // converted.
    bias_t comparewith(ustring_t const & other) const;
    static bias_t compare(ustring_t const & a, ustring_t const & b) { return a.comparewith(b); }

    // ---- serialised form: the string's, then the form as an xword_t ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the string and pos unchanged, when a part is missing, the
    // form is not 0, 1 or 2, or the characters are not of its width.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // Takes text (shared) and the form, with no check.
    void setdetail(string_t const & text, utf_t format) noexcept;
    // The text converted from its form into format, strictly; false, with
    // the string unchanged, when it cannot be. Raises err_range for a pair
    // of forms that is not one of the six conversions.
    bool transformto(utf_t format);

    // The six conversions: the characters of in, taken as code units of the
    // first form, into out in 1-, 2- or 4-byte characters of the second.
    // False, with out unchanged, for text that is not valid. Without strict
    // an unpaired surrogate passes as a code point of its own.
    static bool utf8to16(string_t const & in, string_t & out, bool strict);
    static bool utf8to32(string_t const & in, string_t & out, bool strict);
    static bool utf16to8(string_t const & in, string_t & out, bool strict);
    static bool utf16to32(string_t const & in, string_t & out, bool strict);
    static bool utf32to8(string_t const & in, string_t & out, bool strict);
    static bool utf32to16(string_t const & in, string_t & out, bool strict);

    // A legal UTF-8 character of n bytes at p (n being 1 plus the trailing
    // bytes its first byte announces).
    static bool utf8char(unsigned char const * p, std::uint32_t n) noexcept;
    // n > 0 bytes that are legal, complete characters.
    static bool utf8str(unsigned char const * p, std::uint32_t n) noexcept;
    // The code point of the character of 1 + extra bytes at p; p moves past it.
    // REQUIRES: extra <= 5.
    static std::uint32_t utf8grab(unsigned char const *& p, std::uint32_t extra) noexcept;

private:
    utf_t format_;
};

}  // namespace kvn
