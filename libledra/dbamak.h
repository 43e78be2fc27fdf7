// The listing-collection builder: reads listings from a small text file,
// writes the collection the listing engine reads (one workspace file with
// the database "litedb", its main table and one index table per searchable
// field, expanded as ".dbx" or block-compressed as ".dba"), writes the site
// depot from a folder of documents, and makes synthetic listings from
// built-in word parts with a seeded generator. Used by the tool dbamake, the
// build of the default start's data, the tests and the benchmarks.
//
// The listing text: lines of 1-byte-per-character text in UTF-8 (every
// character must be one of U+0000 to U+00FF), each ended by LF (a CR before
// the LF is dropped; the last line may lack its LF). Empty lines and lines
// that begin with "#" are skipped. Fields are separated by TAB.
// - The first other line is the header: the word "listings", then the
//   province code, the community, the area code and the category of the
//   collection (5 fields). The province, area code and category are 1 to 16
//   ASCII letters or digits, the community 1 to 64 printable ASCII
//   characters without "/" or "\" whose first three (all of them when
//   shorter) are letters or digits: they make the file name.
// - Every further line is one listing: its listing key (1 to 64 printable
//   ASCII characters, unique in the file), then the 17 fields FULLNAME,
//   HOUSENO, STREET, SUITE, CITY, ZIPCODE, PROVINCE, PHONENO, FLAGS, FAXNO,
//   CELLNO, WEBPAGE, EMAIL, CONTACT, COMMENT, SOURCE and OCCUPATN (18 fields
//   in all). FULLNAME must not be empty; FLAGS is empty or 1 to 8
//   hexadecimal digits. No field holds the character 0.
// The reader keeps the fields as written; the writer stores FULLNAME,
// STREET, CITY, PROVINCE and OCCUPATN in upper case, ZIPCODE in upper case
// without blanks and the telephone numbers without blanks, "+", "-", "(",
// ")" and ".", since the search compares stored fields as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"
#include "dbadef.h"
#include "dbarec.h"

// The fields of a listing after its key, in the order of the text file and
// of the stored text.
enum listfield_t : std::uint32_t {
    lf_fullname = 0,
    lf_houseno,
    lf_street,
    lf_suite,
    lf_city,
    lf_zipcode,
    lf_province,
    lf_phoneno,
    lf_flags,
    lf_faxno,
    lf_cellno,
    lf_webpage,
    lf_email,
    lf_contact,
    lf_comment,
    lf_source,
    lf_occupatn,
    lf_count,
};

// One listing: its key in the main table and its fields, one byte a
// character.
struct LEDRA_API listing_t {
    std::string key;
    std::string fields[lf_count];
};

// The listings of one collection.
struct LEDRA_API listingset_t {
    listid_t list;
    std::vector<listing_t> listings;
};

// The searchable fields: the index table's suffix and the record slot of
// the field it indexes, in the order the search prepares them.
struct LEDRA_API listindex_t {
    char const * suffix;
    listfield_t field;
    std::uint32_t slot;
};
LEDRA_API std::vector<listindex_t> const & listindexes();

// ---- names ----
// The collection's workspace name: province "." the first three characters
// of the community, area code and category.
LEDRA_API kvn::string_t listwksname(listid_t const & list);
// The area code and category, followed by the suffix.
LEDRA_API kvn::string_t listtblname(listid_t const & list, char const * suffix);
// The name of the collection's main database.
LEDRA_API kvn::string_t const & listdbsname();

// ---- reading and writing the text ----
// Reads a listing text one line at a time into a set, stopping at the first
// line it refuses; why names that line by its number (from 1) and says what
// is wrong with it.
class LEDRA_API listingreader_t {
public:
    // The longest line, key and field accepted.
    static constexpr std::uint32_t maxline = 8192;
    static constexpr std::uint32_t maxkey = 64;
    // The most listings one collection takes.
    static constexpr std::uint32_t maxlistings = 1u << 24;

    // The set is emptied first.
    explicit listingreader_t(listingset_t & into);
    // One line without its LF; false, with why set, when the line is
    // refused or an earlier one was.
    bool feed(std::string_view line);
    // False, with why set, when the header never came or a line was refused.
    bool finish();
    std::string const & why() const noexcept { return why_; }
    std::uint32_t getlineno() const noexcept { return lineno_; }

private:
    bool refuse(std::string const & what);
    bool readheader(std::vector<std::string> const & fields);
    bool readlisting(std::vector<std::string> & fields);

    listingset_t & into_;
    std::string why_;
    std::uint32_t lineno_;
    bool header_;
    bool failed_;
    // The line of each listing key read so far.
    std::unordered_map<std::string, std::uint32_t> keys_;
};

// The whole text through a reader; false with why as the reader's.
LEDRA_API bool parselistings(std::string_view text, listingset_t & out, std::string & why);
// The text file in the folder through a reader; false with why when the
// file cannot be read or the reader refuses it.
LEDRA_API bool readlistings(kvn::path_t const & folder, kvn::string_t const & name, listingset_t & out,
                            std::string & why);
// The set as a listing text, which parselistings reads back to the same
// set. REQUIRES: the set's texts are ones the reader accepts.
LEDRA_API std::string formatlistings(listingset_t const & set);
// Writes the text to a new file beside the named one and puts it in its
// place; false with why, the old file left as it was, on any failure.
LEDRA_API bool savelistings(listingset_t const & set, kvn::path_t const & folder, kvn::string_t const & name,
                            std::string & why);

// ---- synthetic listings ----
// Fictitious listings made from built-in syllables, street kinds and
// occupations by a seeded generator: the same seed makes the same listings.
// Names and streets are two or three syllables, postal codes letter, digit,
// letter, digit, letter, digit, telephone numbers the collection's area code
// and seven digits, different for each of the first eight million listings
// of one seed.
class LEDRA_API listinggen_t {
public:
    explicit listinggen_t(std::uint32_t seed);
    // The next listing of the collection; its key is its number, from 1, in
    // eight digits.
    listing_t next(listid_t const & list);

private:
    std::uint32_t draw();
    std::uint32_t below(std::uint32_t n) { return draw() % n; }
    std::string word(std::uint32_t least, std::uint32_t most);

    std::uint64_t state_;
    std::uint32_t count_;
    std::uint32_t offset_;
    std::vector<std::string> cities_;
};

// Count listings of the collection made by a generator of the seed.
LEDRA_API void generatelistings(listid_t const & list, std::uint32_t count, std::uint32_t seed, listingset_t & out);

// ---- the collection ----
// Which files writecollection makes.
enum collform_t : std::uint32_t {
    cf_dbx = 1,  // the expanded workspace file
    cf_dba = 2,  // the block-compressed file, as shipped
};

// Writes the set's collection into the folder: its workspace with the
// database "litedb" enciphered with key, the main table (keys the listing
// keys; values the listing's stored text of 17 fields joined by the
// character 0, or with records the 29-slot listing record of inittuple) and
// the six index tables (keys the fields' stored texts; values the keys of
// the listings that carry them, in the order of the set). forms says which
// of the two files are made; each is written under a temporary name and
// then put in place of the old one. False with why, nothing left of the new
// files and the old ones as they were, on any failure.
LEDRA_API bool writecollection(listingset_t const & set, kvn::path_t const & folder, std::uint32_t forms,
                               kvn::string_t const & key, bool records, std::string & why);

// The listing's stored text and record, with its fields stored as the
// writer stores them.
LEDRA_API std::string listingtext(listing_t const & l, listid_t const & list);
LEDRA_API kvn::tuple_t listingrecord(listing_t const & l, listid_t const & list);
// The text a field is stored as (and indexed under).
LEDRA_API std::string storedfield(listfield_t field, std::string const & text);

// ---- the site depot ----
// Writes the folder's files into a new depot file of that name in
// depotfolder: its archive "documents" (databases without key) holds one
// node for the folder, named after it, a child node for each subfolder and
// a slot for each file, labelled with its name. The file is built under a
// temporary name and then put in place of the old one; false with why, the
// old file as it was, on any failure.
LEDRA_API bool writesitedepot(kvn::path_t const & folder, kvn::path_t const & depotfolder,
                              kvn::string_t const & depotname, std::string & why);
