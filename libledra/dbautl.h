// The free functions every deliverable shares: where the program's folders
// are, which web host the configuration names and whether it is this
// computer, whether the program runs from a CD, the poll time-out, number and
// date conversions, and the fields of a multipart form. The folders and the
// host are worked out once and kept in a process-wide cache until
// initglobals empties it.
#pragma once

#include <cstdint>

#include "adt/containers/adttup.h"
#include "adt/text/adtpth.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtstr.h"
#include "dbadef.h"

namespace kvn {
class cgienv_t;
class mime_t;
class mimepart_t;
}  // namespace kvn

// What identhost answers for the configured web host.
enum hostident_t : std::uint32_t {
    hid_local = 0,  // this computer: "127.0.0.1" or "localhost"
    hid_other = 1,  // any other host, or one that cannot be worked out
    hid_maker = 2,  // one of the maker's web sites
};

// ---- the cache of folders and the web host ----
// Every value is worked out again on its next use, so that a changed
// configuration file takes effect.
LEDRA_API void initglobals();
// The folder the program's files are looked for in from now on, in place of
// the executable's own (a program embedding the library, and the tests, put
// their "qorvtel.cfg" there); an empty path goes back to the executable's
// folder. Empties the cache.
LEDRA_API void sethomepath(kvn::path_t const & path);
// The folder of the running executable (or the one sethomepath gave); false
// when the executable cannot be named.
LEDRA_API bool gethomepath(kvn::path_t & path);
// The installation's base folder: the item "base" of the entry "path" of
// "qorvtel.cfg" in the home folder when it is not empty; else, on a CD, the
// user's data folder followed by "qorvtel"; else the home folder. False when
// that file cannot be read or has no entry "path".
LEDRA_API bool getbasepath(kvn::path_t & path);
// The base folder followed by "qorvtel".
LEDRA_API bool getenvipath(kvn::path_t & path);
// "http://" host ":" port "/" from the entry "http" of "qorvtel.cfg" in the
// base folder (host and port empty when missing); false when the file cannot
// be read or has no entry "http".
LEDRA_API bool makewebhost(kvn::string_t & text);
// The identity of the configured web host, compared in lower case;
// hid_other whenever it cannot be worked out.
LEDRA_API std::uint32_t identhost();
LEDRA_API bool islocalhost();
// The key the zone depot's databases are enciphered with: the item "key" of
// the entry "zone" of "qorvtel.cfg" in the base folder, by default "brisk"
// (the key of the shipped zone depot). Read afresh on every call.
LEDRA_API kvn::string_t getzonekey();
// The key the listing files' databases are enciphered with: the item "key"
// of the entry "listing" of "qorvtel.cfg" in the base folder, by default
// "quibdot" (the key of the shipped listing files). Read afresh on every
// call.
LEDRA_API kvn::string_t getlistkey();
// Whether the executable lies on a CD drive.
LEDRA_API bool isoncd();
// 15 seconds.
LEDRA_API kvn::period_t getpolltimeo();

// ---- the listing record ----
// The empty listing record, the row layout of every listing table: 29 slots
// at their types' defaults, a number (slot 0), texts (1 to 19), a date (20),
// texts (21 to 24), a date (25), a text (26), a date (27) and a record (28).
LEDRA_API kvn::tuple_t inittuple();

// ---- conversions ----
// ASCII letters to lower case (lower) or upper case, in place; nothing else
// changes.
LEDRA_API void changecase(kvn::string_t & text, bool lower);
// The seconds as days, hours, minutes and seconds: "1 days 1 hrs 1 mins 1
// secs ", a part only when its number is not 0, the seconds also when
// nothing came before ("0 secs "). The trailing blank is part of the text.
LEDRA_API kvn::string_t timespec(std::uint64_t seconds);
// The decimal (hexadecimal) number at the start of the text, after leading
// "0", blanks, TAB, CR, LF and the byte 0xA0; digits are read up to the first
// other character in unsigned 32-bit arithmetic, which wraps. 0 for a text
// with a character above 0xFF or without digits.
LEDRA_API std::uint32_t str2num(kvn::string_t const & text);
LEDRA_API std::uint32_t str2hex(kvn::string_t const & text);
// Reads "%d-%b-%Y %H:%M:%S" ("05-Jan-2007 12:34:56") as a local date, month
// names in English as written. False, the date unchanged, for any other
// text: a wrong length or shape, a field that is not all digits, an unknown
// month name, a day the month does not have, a time of day out of range, a
// year before 1000 (which date2str would not write in four digits).
LEDRA_API bool str2date(kvn::string_t const & text, kvn::date_t & date);
// The date as "%d-%b-%Y %H:%M:%S", its fields as they stand.
LEDRA_API kvn::string_t date2str(kvn::date_t const & date);
// The instant as an HTTP date, "%a, %d %b %Y %H:%M:%S GMT" in UTC.
LEDRA_API kvn::string_t httpdate2str(kvn::date_t const & date);
// Reads an HTTP date of the form of RFC 1123 ("Sun, 06 Nov 1994 08:49:37
// GMT") or RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") as a UTC date; a
// two-digit year is the one within 50 years after the current year or else
// the most recent past one with those digits. The ANSI C form is refused
// with a warning in the log. False, the date unchanged, for any text that is
// not one of the two forms.
LEDRA_API bool httpstr2date(kvn::string_t const & text, kvn::date_t & date);

// ---- multipart forms ----
// The part of the form field of that name (the "name" parameter of its
// content-disposition, compared whole); false when there is none.
LEDRA_API bool getformdata(kvn::mime_t const & body, kvn::string_t const & name, kvn::mimepart_t & part);
// The field's whole body as 8-bit text; value is emptied first. False when
// there is no such field or its body cannot be read.
LEDRA_API bool getformdata(kvn::mime_t const & body, kvn::string_t const & name, kvn::string_t & value);
// As the one above, and on success the pair (name, value) is added to env.
LEDRA_API bool getformdata(kvn::mime_t const & body, kvn::string_t const & name, kvn::string_t & value,
                           kvn::cgienv_t & env);
