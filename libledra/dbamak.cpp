// The listing-collection builder: the listing text read and written, the
// synthetic listings, the collection's workspace with its main and index
// tables (expanded and compressed), and the site depot.
#include "dbamak.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "adt/containers/adtsqd.h"
#include "adt/containers/adttup.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbautl.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

using namespace kvn;

namespace {

// ---- characters ----

string_t latin(std::string_view s) {
    // Elsewhere in this file a length of 0 goes with NUL-terminated text, so an empty view, which
    // need not end in NUL, must not reach init. The explicit length also keeps NUL bytes inside
    // the text, which the stored listings use as separators.
    return s.empty() ? string_t() : strhdl_t::init(s.data(), 1, std::uint32_t(s.size()));
}

// The characters of a text as bytes, or false when one is above 0xFF.
bool bytesof(string_t const & s, std::string & out) {
    out.clear();
    std::uint32_t const n = s.getlength();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = s.getord(i);
        if (c > 0xFF) return false;
        out += char(c);
    }
    return true;
}

bool isalnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isprintascii(char c) { return c >= 0x20 && c < 0x7F; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string uppered(std::string s) {
    for (char & c : s) c = upper(c);
    return s;
}

std::string without(std::string const & s, std::string_view drop) {
    std::string out;
    for (char c : s)
        if (drop.find(c) == std::string_view::npos) out += c;
    return out;
}

// UTF-8 to one byte a character; false for a malformed sequence or a
// character above U+00FF.
bool fromutf8(std::string_view in, std::string & out) {
    // On failure out keeps the characters decoded so far, so a caller must not use it after false.
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // Only the two-byte forms of U+0080 to U+00FF.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= in.size()) return false;
        // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. The lead bytes C0 and C1, which would be
        // overlong forms of ASCII, were refused by the test before this.
        unsigned char const d = static_cast<unsigned char>(in[i + 1]);
        if ((d & 0xC0) != 0x80) return false;
        out += char(((c & 0x03) << 6) | (d & 0x3F));
        ++i;
    }
    return true;
}

// Appends to out without clearing it, since formatlistings builds its whole text this way. The
// byte E9 becomes C3 A9, the reverse of fromutf8.
void toutf8(std::string const & in, std::string & out) {
    for (char ch : in) {
        unsigned char const c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// Indexed by listfield_t like fieldslots below, so a new field needs an entry at the same position
// in both. The reader quotes these names in its refusals.
char const * const fieldnames[lf_count] = {"FULLNAME", "HOUSENO", "STREET",  "SUITE",  "CITY",    "ZIPCODE",
                                           "PROVINCE", "PHONENO", "FLAGS",   "FAXNO",  "CELLNO",  "WEBPAGE",
                                           "EMAIL",    "CONTACT", "COMMENT", "SOURCE", "OCCUPATN"};

// The record slot of each field of the stored text.
std::uint32_t const fieldslots[lf_count] = {1, 4, 5, 3, 6, 8, 7, 10, 0, 11, 12, 13, 14, 2, 17, 21, 16};

char const headerword[] = "listings";
constexpr std::uint32_t headerfields = 5;
// The key comes first, then the fields, so field f of a listing is found at position 1 + f of the
// split line.
constexpr std::uint32_t listingfields = 1 + lf_count;
constexpr std::uint32_t maxname = 16;
constexpr std::uint32_t maxcommunity = 64;

// A province code, area code or category: 1 to 16 ASCII letters or digits.
bool isplainpart(std::string const & s) {
    return !s.empty() && s.size() <= maxname && std::all_of(s.begin(), s.end(), isalnum);
}

// Laxer than isplainpart because the community may hold blanks and punctuation, but its first
// three characters go into the workspace's file name and must be letters or digits. "Ottawa West"
// passes; "St Johns" fails at the blank in third place.
bool iscommunity(std::string const & s) {
    if (s.empty() || s.size() > maxcommunity) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char const c = s[i];
        if (!isprintascii(c) || c == '/' || c == '\\') return false;
        if (i < 3 && !isalnum(c)) return false;
    }
    return true;
}

// Why the collection's names cannot make a file name; empty when they can.
std::string badnames(listid_t const & list) {
    // The parts are tested in a fixed order and the first bad one is reported. bytesof runs before
    // each test because the tests work on single bytes; a character above 0xFF is refused with the
    // same message.
    std::string province, community, npa, category;
    if (!bytesof(list.province, province) || !isplainpart(province))
        return "the province code must be 1 to 16 ASCII letters or digits";
    if (!bytesof(list.community, community) || !iscommunity(community))
        return "the community must be 1 to 64 printable ASCII characters without / or \\, its first three letters "
               "or digits";
    if (!bytesof(list.npa, npa) || !isplainpart(npa)) return "the area code must be 1 to 16 ASCII letters or digits";
    if (!bytesof(list.category, category) || !isplainpart(category))
        return "the category must be 1 to 16 ASCII letters or digits";
    return std::string();
}

// The ASCII limit lets formatlistings write the key without encoding it, and excludes TAB, which
// separates the fields of a line.
bool iskey(std::string const & k) {
    return !k.empty() && k.size() <= listingreader_t::maxkey && std::all_of(k.begin(), k.end(), isprintascii);
}

// Eight hexadecimal digits are 32 bits, the most a flags value may have. Empty passes and is left
// to the caller to interpret.
bool isflags(std::string const & f) {
    if (f.size() > 8) return false;
    for (char c : f)
        if (!((c >= '0' && c <= '9') || (upper(c) >= 'A' && upper(c) <= 'F'))) return false;
    return true;
}

// Empty pieces are kept, so that empty fields hold their place: "a", TAB, TAB, "b" gives three
// pieces, and an empty text gives one empty piece. The exact field counts tested by the reader
// depend on this.
std::vector<std::string> splitat(std::string const & s, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t const at = s.find(sep, from);
        if (at == std::string::npos) {
            out.push_back(s.substr(from));
            return out;
        }
        out.push_back(s.substr(from, at - from));
        from = at + 1;
    }
}

std::string errortext(kvn::error_t const & e) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "the storage raised error 0x%08X", unsigned(e.geterrcode()));
    return buf;
}

// The file system of a folder, named.
bool fsof(path_t const & folder, diskfs_t & fs) { return diskfs_t::lookup(folder, fs) && fs.isnamed(); }

}  // namespace

// The third number of each entry equals the field's slot in fieldslots, as 16 for the occupation
// and 8 for the postal code. A slot changed in one table must be changed in the other.
std::vector<listindex_t> const & listindexes() {
    static std::vector<listindex_t> const all = {
        {"occup", lf_occupatn, 16}, {"name", lf_fullname, 1},  {"street", lf_street, 5},
        {"pcode", lf_zipcode, 8},   {"phone", lf_phoneno, 10}, {"city", lf_city, 6},
    };
    return all;
}

// ---- names ----

string_t listwksname(listid_t const & list) {
    // Province "ON", community "Ottawa", area code "613" and category "PEO" give "ON.Ott613PEO". A
    // community shorter than three characters goes in whole.
    std::uint32_t const n = list.community.getlength() < 3 ? list.community.getlength() : 3;
    return list.province + strhdl_t::init(".", 1, 0) + string_t::makefrom(list.community, 0, n) + list.npa +
           list.category;
}

string_t listtblname(listid_t const & list, char const * suffix) {
    return dbadbs_t::gettblname(list, strhdl_t::init(suffix, 1, 0));
}

string_t const & listdbsname() {
    static string_t const name = strhdl_t::init("litedb", 1, 0);
    return name;
}

// ---- the reader ----

listingreader_t::listingreader_t(listingset_t & into) : into_(into), lineno_(0), header_(false), failed_(false) {
    into_.list = listid_t();
    into_.listings.clear();
}

// Ends the reading: once failed_ is set, feed and finish return false at once, so the reason stays
// that of the first bad line. Returning false lets callers write "return refuse(...)".
bool listingreader_t::refuse(std::string const & what) {
    why_ = "line " + std::to_string(lineno_) + ": " + what;
    failed_ = true;
    return false;
}

bool listingreader_t::feed(std::string_view raw) {
    if (failed_) return false;
    // Counted before any test, so that blank lines and lines beginning with '#' are included and
    // the number in a message is the line's place in the text, from 1.
    ++lineno_;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // The limit is on the UTF-8 bytes without the CR; checking it before decoding and splitting
    // bounds the work done for one line.
    if (raw.size() > maxline) return refuse("longer than " + std::to_string(maxline) + " bytes");
    if (raw.empty() || raw.front() == '#') return true;
    std::string line;
    if (!fromutf8(raw, line)) return refuse("not UTF-8 text of characters U+0000 to U+00FF");
    std::vector<std::string> fields = splitat(line, '\t');
    return header_ ? readlisting(fields) : readheader(fields);
}

// The names go into a local first and reach the set once badnames accepts them, so a refused
// header leaves the set's list as the constructor made it.
bool listingreader_t::readheader(std::vector<std::string> const & fields) {
    if (fields.size() != headerfields || fields[0] != headerword)
        return refuse(
            "the header must be \"listings\", the province code, the community, the area code and the "
            "category, separated by TAB");
    listid_t list;
    list.province = latin(fields[1]);
    list.community = latin(fields[2]);
    list.npa = latin(fields[3]);
    list.category = latin(fields[4]);
    std::string const bad = badnames(list);
    if (!bad.empty()) return refuse(bad);
    into_.list = list;
    header_ = true;
    return true;
}

bool listingreader_t::readlisting(std::vector<std::string> & fields) {
    if (fields.size() != listingfields)
        return refuse(std::to_string(fields.size()) + " fields where a listing has " + std::to_string(listingfields) +
                      " (the key and 17 fields)");
    // Tested before the listing is added, so exactly maxlistings are accepted and the next one is
    // refused.
    if (into_.listings.size() >= maxlistings) return refuse("more than " + std::to_string(maxlistings) + " listings");
    if (!iskey(fields[0])) return refuse("the listing key must be 1 to 64 printable ASCII characters");
    for (std::uint32_t f = 0; f < lf_count; ++f) {
        // Besides keeping one listing on one line, this keeps NUL out of the fields. The stored
        // text joins its fields with NUL, so one inside a field would shift all the fields after
        // it. Bytes 0x80 and above are characters here and pass.
        for (char c : fields[1 + f])
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return refuse(std::string("the field ") + fieldnames[f] + " holds a control character");
    }
    if (fields[1 + lf_fullname].empty()) return refuse("the field FULLNAME is empty");
    if (!isflags(fields[1 + lf_flags])) return refuse("the field FLAGS must be empty or 1 to 8 hexadecimal digits");
    // emplace copies the key, and when the key is already present it leaves the old entry alone
    // and returns it; the message takes the earlier line's number from there.
    auto const [at, fresh] = keys_.emplace(fields[0], lineno_);
    if (!fresh)
        return refuse("the listing key " + fields[0] + " is already the key of line " + std::to_string(at->second));
    listing_t l;
    // The strings are moved out of the split line, which is why this comes after the last check
    // that reads them.
    l.key = std::move(fields[0]);
    for (std::uint32_t f = 0; f < lf_count; ++f) l.fields[f] = std::move(fields[1 + f]);
    into_.listings.push_back(std::move(l));
    return true;
}

// Must be called after the last line, since feed cannot know that no header will come. A header
// with no listings after it is a valid, empty collection.
bool listingreader_t::finish() {
    if (failed_) return false;
    if (!header_) {
        why_ = "line " + std::to_string(lineno_) + ": the text ends before its header line";
        failed_ = true;
        return false;
    }
    return true;
}

bool parselistings(std::string_view text, listingset_t & out, std::string & why) {
    listingreader_t reader(out);
    bool ok = true;
    // A newline at the end of the text does not start another line: "a\nb" and "a\nb\n" both feed
    // two lines. The reason is set only on failure.
    while (ok && !text.empty()) {
        std::size_t const end = text.find('\n');
        ok = reader.feed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    ok = ok && reader.finish();
    if (!ok) why = reader.why();
    return ok;
}

bool readlistings(path_t const & folder, string_t const & name, listingset_t & out, std::string & why) {
    diskfs_t fs;
    if (!fsof(folder, fs)) {
        why = "the folder of the listing text is on no file system";
        return false;
    }
    file_t const file(folder, name);
    streak_t s(fs, file, 1, 65536);
    if (!s.open(acc_read, shr_denywrite)) {
        why = "the listing text cannot be opened";
        return false;
    }
    listingreader_t reader(out);
    bool ok = true;
    try {
        string_t line;
        std::string bytes;
        // readln gives 0 both at the end and when it can read no further, so the end of file is
        // tested after the loop. Without that test a text cut short by a read failure would pass
        // as complete.
        while (ok && s.readln(line, 0x0A, false) != 0) {
            if (!bytesof(line, bytes)) {
                // The reader counts a line when it is fed, and this one was not, hence the 1
                // added.
                why = "line " + std::to_string(reader.getlineno() + 1) + ": cannot be read as bytes";
                ok = false;
                break;
            }
            // feed expects a line without its newline and strips only a CR, so the newline has to
            // go first.
            if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
            ok = reader.feed(bytes);
        }
        if (ok && !s.ateof()) {
            why = "the listing text cannot be read to its end";
            ok = false;
        } else if (why.empty() && !(ok && reader.finish())) {
            why = reader.why();
            ok = false;
        }
    } catch (kvn::error_t const & e) {
        why = "the listing text cannot be read: " + errortext(e);
        ok = false;
    }
    s.close();
    return ok;
}

// The reader's checks hold the four names and the keys to ASCII, so only the fields need encoding.
// The result can be fed back to parselistings; comment lines and blank lines of an earlier text
// are not part of the set and so do not return.
std::string formatlistings(listingset_t const & set) {
    std::string out = headerword;
    std::string part;
    for (string_t const * s : {&set.list.province, &set.list.community, &set.list.npa, &set.list.category}) {
        bytesof(*s, part);
        out += '\t';
        out += part;
    }
    out += '\n';
    for (listing_t const & l : set.listings) {
        out += l.key;
        for (std::string const & f : l.fields) {
            // A TAB would add a field and a newline would split the listing in two. The reader
            // refuses both, so this guards sets that were put together in code.
            assert(f.find_first_of("\t\n") == std::string::npos);
            out += '\t';
            toutf8(f, out);
        }
        out += '\n';
    }
    return out;
}

// The text is written to a new file beside the old one, which is replaced only after the write,
// flush, commit and close have all succeeded. A failure before that point leaves the old listing
// text whole.
bool savelistings(listingset_t const & set, path_t const & folder, string_t const & name, std::string & why) {
    diskfs_t fs;
    if (!fsof(folder, fs)) {
        why = "the folder is on no file system";
        return false;
    }
    file_t const file(folder, name);
    file_t fresh;
    streak_t s(65536);
    if (!s.createbeside(file, fresh)) {
        why = "no new file can be made beside the listing text";
        return false;
    }
    bool ok = false;
    try {
        std::string const text = formatlistings(set);
        // The text is already UTF-8; latin turns each byte into one character, so that writestr
        // puts out the same bytes and its count can be compared with the text's size.
        string_t const bytes = latin(text);
        ok = (text.empty() || s.writestr(bytes, 0xFFFFFFFFu) == ucard_t(text.size())) && s.flush(true) && s.commit();
    } catch (kvn::error_t const &) {
        ok = false;
    }
    // Closed on the failing path too, before the new file is trashed.
    if (!s.close()) ok = false;
    if (!ok) {
        fs.trash(fresh);
        why = "the listing text cannot be written; the old file is left as it was";
        return false;
    }
    if (!fs.replace(fresh, file)) {
        why = "the new listing text cannot replace the old file";
        return false;
    }
    return true;
}

// ---- the generator ----

namespace {

// The generated listings depend on the order and length of these tables: adding or moving an entry
// changes what the same seed produces.
char const * const syllables[] = {"BA",  "BEL", "BRI", "CA",  "DOR", "FEN", "GAL",  "HAR", "IDO", "JEN",
                                  "KAL", "LOR", "MAR", "NES", "OLA", "PEL", "QUIN", "ROS", "SEL", "TAM",
                                  "UR",  "VAL", "WEN", "YOR", "ZAN", "BRO", "CET",  "DIM", "FAL", "GOR",
                                  "HUL", "KET", "LIN", "MO",  "NOR", "PRA", "RIL",  "STO", "TRE", "VIN"};
char const * const streetkinds[] = {"ST", "AVE", "RD", "DR", "CRES", "BLVD", "LANE", "WAY", "CRT", "PL"};
char const * const citytails[] = {"", "VILLE", "TON", "FORD", "DALE", "FIELD", "BURY", "MOUTH"};
char const * const occupations[] = {"ACCOUNTANT",  "AUTO REPAIR", "BAKERY",   "CATERER",      "DENTIST",
                                    "ELECTRICIAN", "FLORIST",     "JEWELLER", "LAWYER",       "LOCKSMITH",
                                    "MOVER",       "OPTICIAN",    "PAINTER",  "PHARMACY",     "PLUMBER",
                                    "PRINTER",     "ROOFING",     "TAILOR",   "TRAVEL AGENT", "VETERINARIAN"};
// Eighteen letters; countof also counts the closing NUL, so the draw in next takes one less.
char const postalletters[] = "ABCEGHJKLMNPRSTVXY";
constexpr std::uint32_t ncities = 40;
// Seven-digit numbers from exchange 200 on: 8 000 000 of them.
constexpr std::uint32_t nnumbers = 8000000;
// Odd and not a multiple of 5: stepping by it visits every number once.
constexpr std::uint64_t numberstep = 2654435761u;

template <typename T, std::size_t N>
constexpr std::uint32_t countof(T const (&)[N]) {
    return std::uint32_t(N);
}

// Pads with zeros and does not cut: 42 at width 4 gives "0042", while a value with more digits
// than the width comes out whole.
std::string digits(std::uint32_t value, std::uint32_t width) {
    std::string s = std::to_string(value);
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

}  // namespace

// The offset is drawn before the city names. Both use up draws, so changing their order changes
// the listings of every seed. The city names are drawn independently and may repeat.
listinggen_t::listinggen_t(std::uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1), count_(0), offset_(0) {
    offset_ = draw() % nnumbers;
    for (std::uint32_t i = 0; i < ncities; ++i) cities_.push_back(word(2, 3) + citytails[below(countof(citytails))]);
}

// splitmix64, the high half.
std::uint32_t listinggen_t::draw() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 32);
}

std::string listinggen_t::word(std::uint32_t least, std::uint32_t most) {
    // Both bounds are included: word(2, 3) has two or three syllables.
    std::uint32_t const n = least + below(most - least + 1);
    std::string w;
    for (std::uint32_t i = 0; i < n; ++i) w += syllables[below(countof(syllables))];
    return w;
}

listing_t listinggen_t::next(listid_t const & list) {
    listing_t l;
    // The old count picks the phone number and the new one makes the key, so the first listing has
    // number 0 and key "00000001".
    std::uint32_t const number = count_++;
    l.key = digits(count_, 8);
    std::string npa;
    bytesof(list.npa, npa);
    std::string province;
    bytesof(list.province, province);
    std::string category;
    bytesof(list.category, category);

    l.fields[lf_fullname] = word(2, 3) + " " + word(1, 2);
    l.fields[lf_houseno] = std::to_string(1 + below(9999));
    l.fields[lf_street] = word(2, 3) + " " + streetkinds[below(countof(streetkinds))];
    // The optional fields draw further values only when chosen, so the draws used by one listing
    // vary, and a listing can be reproduced only by generating those before it.
    if (below(8) == 0) l.fields[lf_suite] = "APT " + std::to_string(1 + below(400));
    l.fields[lf_city] = cities_[below(ncities)];
    std::string pc;
    // Even places take a letter and odd places a digit, giving the form "A1B2C3" with no blank, as
    // storedfield would leave it.
    for (std::uint32_t i = 0; i < 6; ++i)
        pc += i % 2 == 0 ? postalletters[below(countof(postalletters) - 1)] : char('0' + below(10));
    l.fields[lf_zipcode] = pc;
    l.fields[lf_province] = uppered(province);
    // numberstep is 64 bits wide, so the product does not wrap for a 32-bit count. Phone numbers
    // are therefore distinct for the first 8 000 000 listings and then start over.
    std::uint32_t const n = std::uint32_t((offset_ + number * numberstep) % nnumbers);
    l.fields[lf_phoneno] = npa + digits(200 + n / 10000, 3) + digits(n % 10000, 4);
    if (below(4) == 0) l.fields[lf_faxno] = npa + digits(200 + below(800), 3) + digits(below(10000), 4);
    if (below(16) == 0) l.fields[lf_email] = "info@" + uppered(word(2, 2)) + ".example";
    // Listings of category "PEO", in either case, get no occupation, so the "occup" index of such
    // a generated collection is made but stays empty.
    if (uppered(category) != "PEO") l.fields[lf_occupatn] = occupations[below(countof(occupations))];
    return l;
}

// The same list and seed give the same listings, and a smaller count gives the beginning of a
// larger one, since they are drawn one after another from a single generator.
void generatelistings(listid_t const & list, std::uint32_t count, std::uint32_t seed, listingset_t & out) {
    out.list = list;
    out.listings.clear();
    out.listings.reserve(count);
    listinggen_t gen(seed);
    for (std::uint32_t i = 0; i < count; ++i) out.listings.push_back(gen.next(list));
}

// ---- stored listings ----

std::string storedfield(listfield_t field, std::string const & text) {
    // The index keys are cut from this normalised form, so a search text needs the same treatment
    // to match: "k1a 0b1" is stored as "K1A0B1" and "(613) 555-0123" as "6135550123". Only ASCII
    // letters are raised; a byte such as E9 stays as it is.
    switch (field) {
        case lf_fullname:
        case lf_street:
        case lf_city:
        case lf_province:
        case lf_occupatn:
            return uppered(text);
        case lf_zipcode:
            return uppered(without(text, " "));
        case lf_phoneno:
        case lf_faxno:
        case lf_cellno:
            return without(text, " +-().");
        default:
            return text;
    }
}

namespace {

std::string storedpiece(listing_t const & l, listid_t const & list, std::uint32_t f) {
    std::string const & text = l.fields[f];
    // A listing without a source is given the collection's community, spelled as in the list. Both
    // stored forms go through here, so they agree on it.
    if (f == lf_source && text.empty()) {
        std::string community;
        bytesof(list.community, community);
        return community;
    }
    return storedfield(listfield_t(f), text);
}

}  // namespace

// Always 17 pieces and 16 NULs: an empty field keeps its separator, so a field is found by
// counting. prepare builds the same text while noting offsets, and the two must stay alike.
std::string listingtext(listing_t const & l, listid_t const & list) {
    std::string out;
    for (std::uint32_t f = 0; f < lf_count; ++f) {
        if (f != 0) out += '\0';
        out += storedpiece(l, list, f);
    }
    return out;
}

// The same pieces as the text form, placed by slot instead of by order. Slots 9, 15 and 18 to 20
// belong to no field and keep what inittuple gives them.
tuple_t listingrecord(listing_t const & l, listid_t const & list) {
    tuple_t record = inittuple();
    for (std::uint32_t f = 0; f < lf_count; ++f) {
        std::string const piece = storedpiece(l, list, f);
        if (f == lf_flags) {
            // The flags are the one field stored as a number; the others go in as strings.
            xword_t const flags(str2hex(latin(piece)));
            record.seteltat(fieldslots[f], rvalue_t(flags));
        } else {
            string_t const s = latin(piece);
            record.seteltat(fieldslots[f], rvalue_t(s));
        }
    }
    return record;
}

// ---- the collection ----

namespace {

// The share mode the engine opens listing files with.
constexpr std::uint32_t listshare = 3;

// Nodes of 16 entries. The engine opens listing tables with a ring of 8
// nodes, so a search that jumps about the table reads most nodes from the
// file, and a small node costs little to read: over a million listings,
// lookups by key take about an eighth of the time they take with nodes of 207
// entries, and the file grows by a few per cent. The larger ring of the
// build is not kept by the engine's openings.
constexpr std::uint32_t listrankadd = 9;
constexpr std::uint32_t listcacheadd = 20;

// The database, the main table and the index tables share these settings and differ only in
// valueorder, which decides whether a key may hold more than one value.
tablecinfo_t createrecord(std::uint32_t valueorder) {
    tablecinfo_t ci;
    ci.rankadd = listrankadd;
    ci.cacheadd = listcacheadd;
    ci.sharemode = listshare;
    ci.nodetid = tid_none;
    ci.keyorder = 1;
    ci.valueorder = valueorder;
    return ci;
}

// Unique keys for the main set; an index keeps every listing key under its
// text, newest last, in the order they were put.
constexpr std::uint32_t uniquekeys = 0;
constexpr std::uint32_t newestlast = 2;

// What the writer keeps of each listing: the stored text (or record's
// fields) and where each indexed field lies in the text.
struct prepared_t {
    std::string key;
    std::string text;
    // Offsets rather than views, because text grows while it is built and the struct is moved into
    // a vector, either of which could leave a view pointing at freed or moved bytes. With FULLNAME
    // "ABC", HOUSENO begins at 4, after the NUL at 3.
    std::uint32_t at[lf_count];
    std::uint32_t len[lf_count];

    // The view points into this object's text, so it holds only while the object is neither
    // changed nor moved. The builder takes such views after prepareall has finished filling the
    // vector.
    std::string_view piece(std::uint32_t f) const { return std::string_view(text).substr(at[f], len[f]); }
};

prepared_t prepare(listing_t const & l, listid_t const & list) {
    prepared_t p;
    p.key = l.key;
    for (std::uint32_t f = 0; f < lf_count; ++f) {
        if (f != 0) p.text += '\0';
        std::string const piece = storedpiece(l, list, f);
        p.at[f] = std::uint32_t(p.text.size());
        p.len[f] = std::uint32_t(piece.size());
        p.text += piece;
    }
    return p;
}

// Call prepareall first and build only if it succeeds. The set and the reason are held by
// reference and must outlive the builder. prepared_[i] belongs to set_.listings[i], a pairing
// writemain relies on when it stores records.
class collbuilder_t {
public:
    collbuilder_t(listingset_t const & set, string_t const & key, bool records, std::string & why)
        : set_(set), key_(key), records_(records), why_(why) {}

    bool prepareall() {
        // Checked again here because a set may come from the generator or from other code instead
        // of the reader. Nothing has been written yet when this refuses.
        std::string const bad = badnames(set_.list);
        if (!bad.empty()) return fail(bad);
        prepared_.reserve(set_.listings.size());
        for (listing_t const & l : set_.listings) {
            if (!iskey(l.key))
                return fail("the listing key \"" + l.key + "\" is not 1 to 64 printable ASCII characters");
            prepared_.push_back(prepare(l, set_.list));
        }
        return true;
    }

    // The workspace file name in folder: the database, then every table.
    bool build(path_t const & folder, string_t const & filename) {
        workspace_p w(workspace_t(folder, filename, 0), true);
        dbase_p db(dbase_t(w, listdbsname(), key_), true);
        // The new database must receive the fixed id zdbaseid; any other id counts as failure. It
        // is committed before the first table is made in it.
        if (db->createdbase(createrecord(uniquekeys)) != workspace_t::zdbaseid || !db->commitupdates())
            return fail("the database litedb cannot be made");
        // The first failure skips the tables that remain, but both closes below still run, so the
        // file is let go before the caller trashes it.
        bool ok = writemain(db);
        for (listindex_t const & ix : listindexes())
            if (ok) ok = writeindex(db, ix);
        // fail returns false, and it is reached only while ok is true, so a failed close does not
        // hide an earlier reason.
        if (!db->close()) ok = ok && fail("the database litedb cannot be closed");
        if (!w->close()) ok = ok && fail("the workspace cannot be closed");
        return ok;
    }

private:
    bool fail(std::string const & what) {
        // The first reason wins: later failures are often consequences of it.
        if (why_.empty()) why_ = what;
        return false;
    }

    bool writemain(dbase_p const & db) {
        // Positions are sorted instead of listings, since the set is const and its order is still
        // needed by the indexes.
        std::vector<std::uint32_t> order(prepared_.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return prepared_[a].key < prepared_[b].key; });
        // After sorting, equal keys are neighbours, so one pass finds a duplicate before the table
        // is made and the message can name the key.
        for (std::size_t i = 1; i < order.size(); ++i)
            if (prepared_[order[i]].key == prepared_[order[i - 1]].key)
                return fail("the listing key " + prepared_[order[i]].key + " is used twice");
        table_t t(listtblname(set_.list, "data"), db);
        // The value type has to match what the loop stores: strings for the text form, and
        // tid_none for records.
        if (!t.createtable(createrecord(uniquekeys), tid_string, records_ ? tid_none : tid_string))
            return fail("the main table cannot be made");
        for (std::uint32_t i : order) {
            string_t const key = latin(prepared_[i].key);
            bool put;
            if (records_) {
                tuple_t const record = listingrecord(set_.listings[i], set_.list);
                put = t.insert(rvalue_t(key), rvalue_t(record), false);
            } else {
                string_t const text = latin(prepared_[i].text);
                put = t.insert(rvalue_t(key), rvalue_t(text), false);
            }
            if (!put) return fail("the listing " + prepared_[i].key + " cannot be stored");
        }
        if (!t.commitupdates() || !t.closetable()) return fail("the main table cannot be committed");
        return true;
    }

    bool writeindex(dbase_p const & db, listindex_t const & ix) {
        std::vector<std::uint32_t> order;
        order.reserve(prepared_.size());
        // A listing whose field is empty gets no entry, so an index can hold fewer entries than
        // the main table. The table is made even when nothing is left to put in it.
        for (std::uint32_t i = 0; i < prepared_.size(); ++i)
            if (prepared_[i].len[ix.field] != 0) order.push_back(i);
        std::uint32_t const f = ix.field;
        // The sort must be stable: the table keeps values of one key in the order they were put.
        // If listings 7, 3 and 9 share a city in that order of the set, the index holds 7, 3, 9
        // under it.
        std::stable_sort(order.begin(), order.end(), [this, f](std::uint32_t a, std::uint32_t b) {
            return prepared_[a].piece(f) < prepared_[b].piece(f);
        });
        string_t const name = listtblname(set_.list, ix.suffix);
        table_t t(name, db);
        if (!t.createtable(createrecord(newestlast), tid_string, tid_string))
            return fail(std::string("the index table ") + ix.suffix + " cannot be made");
        string_t key;
        std::string_view last;
        for (std::uint32_t i : order) {
            std::string_view const piece = prepared_[i].piece(f);
            // Sorting put equal texts side by side, so the key string is made once per run of
            // them. The key is empty only before the first entry, because empty fields were left
            // out above.
            if (key.isempty() || piece != last) {
                key = latin(piece);
                last = piece;
            }
            string_t const value = latin(prepared_[i].key);
            if (!t.insert(rvalue_t(key), rvalue_t(value), false))
                return fail(std::string("the index table ") + ix.suffix + " cannot take an entry");
        }
        if (!t.commitupdates() || !t.closetable())
            return fail(std::string("the index table ") + ix.suffix + " cannot be committed");
        return true;
    }

    listingset_t const & set_;
    string_t key_;
    bool records_;
    std::string & why_;
    std::vector<prepared_t> prepared_;
};

string_t withtail(string_t const & name, char const * tail) { return name + strhdl_t::init(tail, 1, 0); }

// The file's bytes on the disk before it is renamed into place.
bool syncfile(diskfs_t const & fs, file_t const & file) {
    // Opens the finished file again just to commit it. close comes first in the result, so the
    // file is closed even when the commit failed.
    streak_t s(fs, file, 1, 0);
    if (!s.open(acc_read | acc_write, shr_denywrite)) return false;
    bool const ok = s.commit();
    return s.close() && ok;
}

}  // namespace

// The .dbx is built whichever form is asked for, because the .dba is its compressed copy; at the
// end an unwanted .dbx is trashed. The engine's file names are touched only once the needed new
// files are complete.
bool writecollection(listingset_t const & set, path_t const & folder, std::uint32_t forms, string_t const & key,
                     bool records, std::string & why) {
    why.clear();
    if ((forms & (cf_dba | cf_dbx)) == 0) {
        why = "neither the .dba nor the .dbx file is asked for";
        return false;
    }
    diskfs_t fs;
    if (!fsof(folder, fs) || !fs.doesexist(folder)) {
        why = "the folder of the collection does not exist";
        return false;
    }
    collbuilder_t builder(set, key, records, why);
    // The builder has already put the reason into why through its reference.
    if (!builder.prepareall()) return false;
    string_t const base = listwksname(set.list);
    file_t const dbx(folder, withtail(base, ".dbx"));
    file_t const dba(folder, withtail(base, ".dba"));
    // The new files under names the engine never looks for.
    file_t const newdbx(folder, withtail(base, ".dbx.new"));
    file_t const newdba(folder, withtail(base, ".dba.new"));
    // An interrupted earlier run may have left these names behind, and the build has to start from
    // a new file.
    fs.trash(newdbx);
    fs.trash(newdba);
    bool ok = false;
    try {
        ok = builder.build(folder, newdbx.getname());
        // Zipping waits until build has closed the workspace, so that the compressed copy is taken
        // from a finished file.
        if (ok && (forms & cf_dba) != 0) {
            zipper_t zip;
            if (!zip.zip(newdbx, newdba) || !syncfile(fs, newdba)) ok = false, why = "the .dba file cannot be written";
        }
    } catch (kvn::error_t const & e) {
        ok = false;
        if (why.empty()) why = errortext(e);
    }
    // The .dba is put in place first, and the .dbx only if that succeeded.
    if (ok && (forms & cf_dba) != 0 && !fs.replace(newdba, dba))
        ok = false, why = "the new .dba file cannot be put in place";
    if (ok && (forms & cf_dbx) != 0 && !fs.replace(newdbx, dbx))
        ok = false, why = "the new .dbx file cannot be put in place";
    // This runs on success as well: when only the .dba was asked for, the expanded file is still
    // here under its new name.
    fs.trash(newdbx);
    fs.trash(newdba);
    return ok;
}

// ---- the site depot ----

namespace {

constexpr std::uint32_t siteshare = 3;
constexpr std::uint32_t siterank = 10;
constexpr std::uint32_t sitecacheadd = 3;
constexpr std::uint32_t sitechunk = 16384;

// The last element of a path: the root node's name, which the paths of the
// documents begin with.
string_t lastname(path_t const & path) {
    string_t last;
    stack_t s = path.reduce(false);
    while (!s.isempty()) {
        // The loop runs the stack down to its bottom, where the last element lies. Each name is
        // taken before pop removes its entry; a path with no elements gives an empty name.
        last = static_cast<string_t const &>(s.inspect(0));
        s.pop();
    }
    return last;
}

}  // namespace

// Builds the depot under a ".new" name, imports the whole folder into its one archive and then
// replaces the old depot. It is all or nothing: a single file that cannot be stored discards the
// new depot and leaves the old one in place.
bool writesitedepot(path_t const & folder, path_t const & depotfolder, string_t const & depotname, std::string & why) {
    why.clear();
    diskfs_t fs;
    if (!fsof(folder, fs) || !fs.doesexist(folder)) {
        why = "the folder of the documents does not exist";
        return false;
    }
    diskfs_t dfs;
    if (!fsof(depotfolder, dfs) || !dfs.doesexist(depotfolder)) {
        why = "the folder of the depot does not exist";
        return false;
    }
    file_t const target(depotfolder, depotname);
    file_t const fresh(depotfolder, withtail(depotname, ".new"));
    // A leftover file of this name would be opened instead of made, and the test of made below
    // would then refuse it.
    dfs.trash(fresh);
    depot_t depot;
    bool made = false;
    bool ok = false;
    try {
        if (!depot.createopen(true, siteshare, depotfolder, fresh.getname(), string_t(), made) || !made) {
            why = "the depot file cannot be made";
        } else {
            wattlecinfo_t ci{};
            ci.rank = siterank;
            ci.cacheadd = sitecacheadd;
            std::uint32_t id = 0;
            if (!depot.createarch(strhdl_t::init(dbadbs_t::sitearchname, 1, 0), ci, id)) {
                why = "the archive documents cannot be made";
            } else {
                // The root node has to exist before the import, which hangs the documents under
                // it; it takes the folder's own last name because document paths begin with that.
                pospos_t const root = depot.makeroot(id, lastname(folder));
                std::uint32_t const failed =
                    root.isnil() ? 1 : depot.importpath(archnodesl_t(id, root, 0), folder, sitechunk, depot_t::nolimit);
                if (failed != 0)
                    why = std::to_string(failed) + " files of the folder cannot be stored";
                else if (!depot.closearch(id))
                    why = "the archive documents cannot be closed";
                else
                    ok = true;
            }
            // The close is tried even after a failed step. The reason is set only if all went well
            // until then, so an earlier one is kept.
            if (!depot.close()) ok = ok && (why = "the depot file cannot be closed", false);
        }
    } catch (kvn::error_t const & e) {
        ok = false;
        if (why.empty()) why = errortext(e);
    }
    if (!ok) {
        // An exception can skip the close above, so a depot still open is dealt with before its
        // file is trashed.
        if (depot.isopened()) depot.closetrash();
        dfs.trash(fresh);
        return false;
    }
    // Reached only with the archive and the depot closed, so the file that takes the target's name
    // is finished.
    if (!dfs.replace(fresh, target)) {
        dfs.trash(fresh);
        why = "the new depot file cannot be put in place";
        return false;
    }
    return true;
}
