// The recurring pieces of text of the host's pages and replies that need no
// session: the constant strings with the document roots, HTML escaping and
// the error texts of the search modes.
#pragma once

#include <cstdint>
#include <string>

#include "adt/types/adtstr.h"

// The number of constant strings.
inline constexpr std::uint32_t strconstcount = 29;

// Constant string index (an index of strconstcount or more gives the empty
// entry 0). Entries 16 to 21 hold 2-byte characters, the others 1-byte.
kvn::string_t const & getstrconst(std::uint32_t index);

// "lite/documents/", "velmoran/documents/" and "velmoran/".
kvn::string_t getdocumentroot();
kvn::string_t getmakerdocroot();
kvn::string_t getmakerfolder();

// The text with "<", ">", the double quote and the apostrophe replaced by
// their entities. The ampersand stays, so entities in the text pass through.
kvn::string_t htmlescape(kvn::string_t const & text);

// The text shown when the search mode (0 disc, 1 internet, 2 hard disk)
// cannot be set; raises err_range for any other mode.
kvn::string_t getsearchmodeerror(std::uint32_t mode);

// The text one byte a character, each cut to its low 8 bits.
std::string bytesof(kvn::string_t const & text);
// The bytes as a text of 1-byte characters (empty for none).
kvn::string_t textof(std::string const & bytes);
// The bytes with the ASCII capitals in lower case.
std::string asciilower(std::string bytes);
