// The daily log of every deliverable: one text file a local calendar day in
// the library's folder for temporary working files, named "%Y%m%d.log",
// lines of 8-bit characters ending in CR LF. Nothing is written while the
// configured web host is this computer. Logging never raises and never
// reports failure: a line that cannot be written is dropped.
#pragma once

#include <cstdint>

#include "adt/text/adtpth.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtstr.h"
#include "dbadef.h"

namespace kvn {
class file_t;
}

// The levels; any other number is written as unknown.
enum loglevel_t : std::uint32_t { log_info = 0, log_error = 1, log_warning = 2 };

// A line into today's file.
LEDRA_API void writelog(std::uint32_t level, kvn::string_t const & text);
LEDRA_API void writelog(std::uint32_t level, kvn::string_t const & source, kvn::string_t const & text);
// A line appended to the given file.
LEDRA_API void writelog(std::uint32_t level, kvn::string_t const & source, kvn::string_t const & text,
                        kvn::file_t const & file);

// The pieces writelog builds on, for what reads the log.
// The log file's name for the local date: "20070303.log".
LEDRA_API kvn::string_t makelogname(kvn::date_t const & when);
// The line for that time: "03Mar2007@14:05", the level word of ten
// characters (" info     ", " error    ", " warning  ", " unknown  "), the
// source and three blanks unless the source is empty, the text, CR LF.
// Control characters of the source and the text (CR, LF, TAB and every other
// code below 0x20, and 0x7F to 0x9F) become blanks, so one call is one
// line. False, line unchanged, when a character lies above 0xFF.
LEDRA_API bool makelogline(std::uint32_t level, kvn::string_t const & source, kvn::string_t const & text,
                           kvn::date_t const & when, kvn::string_t & line);
// The log folder: the library's private folder for temporary working files
// (made when missing). False when there is none.
LEDRA_API bool getlogpath(kvn::path_t & path);
