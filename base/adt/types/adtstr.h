// string_t: the library's string, the text type of every interface. A value
// on the shared copy-on-write block of buffer_t, holding characters of 1, 2,
// 3 or 4 bytes; strhdl_t is a raw handle on characters held elsewhere (a
// literal, a system buffer) from which strings are built. The members that
// make containers (the tokenisers, the character sets) are defined with the
// text operations above the containers (adtstred.cpp, adtchs.cpp).
#pragma once

#include <bit>
#include <cassert>
#include <cstring>

#include "adt/types/adtbuf.h"

namespace kvn {

class binset_t;
class bitset_t;
class dlist_t;
class vector_t;

// A raw handle on characters: address, byte count (0: up to the first zero
// character) and width (0: no text). It only holds the three fields.
class KVN_API strhdl_t {
public:
    constexpr strhdl_t() noexcept : ptr_(nullptr), bytes_(0), width_(0) {}
    constexpr strhdl_t(void const * p, std::uint32_t width, std::uint32_t bytes) noexcept
        : ptr_(p), bytes_(bytes), width_(width) {}

    constexpr void const * getptr() const noexcept { return ptr_; }
    constexpr std::uint32_t getbytes() const noexcept { return bytes_; }
    constexpr std::uint32_t getwidth() const noexcept { return width_; }

    // The string built from such a handle; init(literal, 1, 0) turns an
    // 8-bit zero-terminated literal into a string. Raises err_index for a
    // width above 4.
    static string_t init(void const * p, std::uint32_t width, std::uint32_t bytes);

private:
    void const * ptr_;
    std::uint32_t bytes_;
    std::uint32_t width_;
};

class KVN_API string_t : public buffer_t {
    KVN_IDENTITY(tid_string)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty string, and whether this object is it.
    static string_t const & sample();
    bool issample() const noexcept { return this == &sample(); }

    // All ones: "every character" as a count.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    // ---- construction ----
    string_t() noexcept {}
    // count zero characters of width; err_index for a width above 4.
    string_t(std::uint32_t width, std::uint32_t count);
    // count copies of ch cut to the width's mask.
    string_t(std::uint32_t width, std::uint32_t count, std::uint32_t ch);
    // count zero characters; chars receives their writable address.
    string_t(std::uint32_t width, std::uint32_t count, void *& chars);
    string_t(string_t const & s) noexcept : buffer_t(s) {}
    // s repeated times times (1 shares s).
    string_t(string_t const & s, std::uint32_t times);
    string_t(string_t const & a, string_t const & b);
    // The range rule's part of s (err_index when from is at or past the end).
    string_t(string_t const & s, std::uint32_t from, std::uint32_t count);
    string_t(strhdl_t const & h);
    string_t(string_t const & s, strhdl_t const & h);
    string_t(buffer_t const & b, std::uint32_t width);
    string_t(buffer_t const & b, std::uint32_t bytes, std::uint32_t width);
    string_t(string_t const & s, buffer_t const & b, std::uint32_t bytes, std::uint32_t width);
    virtual ~string_t();

    // ---- assignment and concatenation ----
    string_t & operator=(string_t const & s) noexcept { return assign(s); }
    string_t & operator=(strhdl_t const & h) { return assign(h); }
    string_t & assign(string_t const & s) noexcept;
    string_t & assign(strhdl_t const & h);
    // The first min(bytes, size of b) / width characters of b's bytes.
    string_t & assign(buffer_t const & b, std::uint32_t bytes, std::uint32_t width);
    string_t & assign(buffer_t const & b, std::uint32_t width);

    // Characters of another width make the result the wider of the two.
    // The usual append, characters of this string's width onto a block held
    // once with room for them, is done in line.
    string_t & append(string_t const & s) {
        if (&s != this && s.hasdata()) {
            auto const * hs = static_cast<strinfo_t const *>(s.gethdl());
            if (hs->width != 0 && hs->bytes >= hs->width && appendinroom(hs + 1, hs->width, hs->bytes)) return *this;
        }
        joinstring(s);
        return *this;
    }
    // A handle with a byte count appends its whole characters, one without
    // up to its first zero character.
    string_t & append(strhdl_t const & h) {
        std::uint32_t const w = h.getwidth(), b = h.getbytes();
        void const * p = h.getptr();
        if (w == 0 || b < w || p == nullptr || ishosting(p) || !appendinroom(p, w, wholebytes(b, w))) joinhandle(h);
        return *this;
    }
    string_t & append(buffer_t const & b, std::uint32_t bytes, std::uint32_t width);
    string_t & append(buffer_t const & b, std::uint32_t width);
    string_t & operator+=(string_t const & s) { return append(s); }
    string_t & operator+=(strhdl_t const & h) { return append(h); }

    static string_t makefrom(string_t const & a, string_t const & b);
    static string_t makefrom(string_t const & s, std::uint32_t from, std::uint32_t count);

    // Releases the block.
    string_t & empty() noexcept;
    // n = 0 empties; a longer string keeps only its first n characters (the
    // block does not shrink).
    string_t & truncate(std::uint32_t n);
    // times 0 empties; an empty s or times 1 shares s; else s times times.
    string_t & replicate(string_t const & s, std::uint32_t times);
    // count characters of width, each ch cut to the mask; width x count = 0
    // empties.
    string_t & replicate(std::uint32_t width, std::uint32_t count, std::uint32_t ch);

    // ---- queries ----
    bool isempty() const noexcept { return getlength() == 0; }
    // Characters; 0 without a block.
    std::uint32_t getlength() const noexcept {
        strinfo_t const * h = getconstdata();
        return h ? countof(*h) : 0;
    }
    // Bytes of the characters; 0 without a block.
    std::uint32_t getarea() const noexcept {
        strinfo_t const * h = getconstdata();
        return h ? h->bytes : 0;
    }
    // 1 to 4; 0 without a block (or without characters).
    std::uint32_t getwidth() const noexcept {
        strinfo_t const * h = getconstdata();
        return h && countof(*h) != 0 ? h->width : 0;
    }
    // The first eight bytes of the characters as they lie in memory, read
    // as one word, zeros past the last of them; 0 without a block. A block
    // keeps its terminator behind the characters, so nearly every block
    // has eight bytes after its header and the word is one load.
    std::uint64_t getleadword() const noexcept {
        strinfo_t const * h = getconstdata();
        if (h == nullptr) return 0;
        std::uint32_t const n = h->bytes < sizeof(std::uint64_t) ? h->bytes : sizeof(std::uint64_t);
        std::uint64_t word = 0;
        if (getroom() < headsize + sizeof word) {
            std::memcpy(&word, h + 1, n);
            return word;
        }
        std::memcpy(&word, h + 1, sizeof word);
        if (n == sizeof word) return word;
        if (n == 0) return 0;
        std::uint64_t const low = (std::uint64_t(1) << (8 * n)) - 1;
        // The bytes past the characters (the terminator and any room) go.
        if constexpr (std::endian::native == std::endian::little)
            return word & low;
        else
            return word & ~(~std::uint64_t(0) >> (8 * n));
    }
    bool hasulen() const noexcept { return getlength() == 1; }
    bool isindex(std::uint32_t i) const noexcept { return i < getlength(); }
    // Raises err_index unless i is an index.
    void chkisindex(std::uint32_t i) const;
    // The code of character i, converted to width when it is not 0.
    // Raises err_index when i is not an index.
    std::uint32_t getord(std::uint32_t i, std::uint32_t width = 0) const;
    std::uint32_t operator[](std::uint32_t i) const { return getord(i, 0); }
    // The length, with the smallest and largest codes (all 0 when empty).
    std::uint32_t getminmax(std::uint32_t & min, std::uint32_t & max) const;
    // The set of the character codes: false for an empty string, the set
    // untouched; otherwise the set is created anew for xword_t (extent 127)
    // and every code included once.
    bool shatter(binset_t & set) const;
    // {characters, byte length, width}; an empty string gives a handle on a
    // static zero word, 0 bytes, width 1. Valid until the string changes.
    strhdl_t getstrhdl() const noexcept;
    operator strhdl_t() const noexcept { return getstrhdl(); }
    // A copy of the character bytes alone.
    buffer_t getdata() const;
    // The one-character string at i; err_index when i is not an index.
    string_t getchat(std::uint32_t i) const;
    // Jenkins' lookup2 over the character bytes, seeded with seed.
    std::uint32_t gethash(std::uint32_t seed = 0) const noexcept;

    // ---- raw access ----
    // The writable characters (made private first); err_empty without a block.
    void * access();
    // Sizes the string to count characters of width (kept bytes stay, new
    // ones are zero) and answers the writable characters. err_index for a
    // width above 4, err_noroom when the block would pass 32 bits.
    void * makebuffer(std::uint32_t width, std::uint32_t count);

    // ---- width conversion ----
    // False when this string's width is above width or it has no block.
    bool widen(std::uint32_t width, string_t & out) const;
    // False when this string's width is below width or width is 0; codes
    // that do not fit lose their high bits.
    bool narrow(std::uint32_t width, string_t & out) const;
    static bool widen(std::uint32_t from, std::uint32_t to, std::uint32_t & code) noexcept;
    static bool narrow(std::uint32_t from, std::uint32_t to, std::uint32_t & code) noexcept;
    static std::uint32_t todigit(std::uint32_t code, std::uint32_t) noexcept { return code - 0x30; }
    static std::uint32_t tochar(std::uint32_t digit, std::uint32_t) noexcept { return digit + 0x30; }

    // ---- comparison: code points in order, whatever the widths ----
    bias_t comparewith(string_t const & other) const noexcept {
        if (this == &other) return bias_t(cmp_eq);
        strinfo_t const * a = getconstdata();
        strinfo_t const * b = other.getconstdata();
        // Copies of one string share its block: equal without a look at it.
        if (a == b) return bias_t(cmp_eq);
        std::uint32_t const n = a ? countof(*a) : 0, m = b ? countof(*b) : 0;
        // A string without characters is less than any with them.
        if (n == 0 || m == 0) return bias_t::order(n != 0, m != 0);
        if (a->width == 1 && b->width == 1) {
            // The usual case: bytes are codes.
            int const r = std::memcmp(a + 1, b + 1, n < m ? n : m);
            return r == 0 ? bias_t::order(n, m) : bias_t(std::int32_t(r));
        }
        return docompare(*a, *b);
    }
    static bias_t compare(string_t const & a, string_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(string_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(string_t const & o) const noexcept { return !comparewith(o).eq(); }
    bool operator<(string_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(string_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(string_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(string_t const & o) const noexcept { return comparewith(o).ge(); }

    // ---- search and editing (adtstred.cpp) ----
    // Searches answer an index or npos; (from, to) are inclusive and a `to`
    // past the end means the last character. They never raise.
    std::uint32_t findch(std::uint32_t code, std::uint32_t from = 0, std::uint32_t to = npos) const noexcept;
    std::uint32_t rfindch(std::uint32_t code, std::uint32_t from = 0, std::uint32_t to = npos) const noexcept;
    std::uint32_t find(string_t const & s, std::uint32_t from = 0, std::uint32_t to = npos) const noexcept;
    std::uint32_t rfind(string_t const & s, std::uint32_t from = 0, std::uint32_t to = npos) const noexcept;
    // min(count, length of s - from) characters of s from its index from
    // occur here at pos.
    bool at(std::uint32_t pos, string_t const & s, std::uint32_t from = 0, std::uint32_t count = npos) const noexcept;
    bool atend(string_t const & s) const noexcept;
    // Occurrences of s, overlapping ones included; 0 when either is empty.
    std::uint32_t counteach(string_t const & s) const noexcept;

    string_t mid(std::uint32_t from) const;
    // err_index when from is at or past the end (count 0 gives empty first).
    string_t mid(std::uint32_t from, std::uint32_t count) const;
    string_t operator()(std::uint32_t from, std::uint32_t count) const { return mid(from, count); }
    string_t left(std::uint32_t count) const;
    string_t right(std::uint32_t count) const;

    string_t & ltrim(std::uint32_t count);
    string_t & rtrim(std::uint32_t count);
    // Removes the range rule's characters (err_index when from is past the
    // end); answers the new length.
    std::uint32_t remove(std::uint32_t from, std::uint32_t count);
    // Lengthens to n characters, the new ones left for the caller to set;
    // err_empty without a block.
    void * expand(std::uint32_t n);
    // Inserts s before pos (pos = length appends); err_index for a pos past
    // the end. Answers the new length.
    std::uint32_t insert(std::uint32_t pos, string_t const & s);
    std::uint32_t prepend(string_t const & s) { return insert(0, s); }
    std::uint32_t prepend(strhdl_t const & h);
    std::uint32_t prepend(buffer_t const & b, std::uint32_t bytes, std::uint32_t width);
    std::uint32_t prepend(buffer_t const & b, std::uint32_t width);
    // Overwrites up to count characters from pos with s's, keeping the
    // length; an empty s removes them. err_index for a pos past the end.
    string_t & replace(std::uint32_t pos, std::uint32_t count, string_t const & s);
    string_t & setchat(std::uint32_t i, string_t const & s) { return replace(i, 1, s); }
    // Splices: the range goes, s comes in its place.
    string_t & replacei(std::uint32_t pos, std::uint32_t count, string_t const & s);
    string_t & setord(std::uint32_t i, std::uint32_t code);
    string_t & reverse();
    // Every occurrence, left to right without overlap; answers the count.
    std::uint32_t removeach(string_t const & s);
    // `to` longer than `from` takes the occurrences from the end, else from
    // the start; answers the count.
    std::uint32_t replaceach(string_t const & from, string_t const & to);
    // Latin accented letters become plain ones (Æ and æ two letters).
    string_t & denationalize();
    // The tokens between separators; with undouble a doubled separator is
    // one literal separator inside a token.
    dlist_t tokenize(string_t const & sep, bool undouble) const;
    std::uint32_t tokenize(string_t const & sep, bool undouble, vector_t & out) const;

    // ---- character sets (adtchs.cpp) ----
    // A set is given as a string and stands for the set of its codes; order
    // and repetition do not matter. "in" is a character whose code belongs
    // to the set, "ex" one whose code does not.
    //
    // False for a string without characters (set unchanged); otherwise set
    // becomes the set of this string's codes over the smallest to the
    // largest code. err_index when those span all 2^32 codes.
    bool shatter(bitset_t & set) const;
    // The lowest (highest) index in [from, min(to, length - 1)] whose code
    // belongs to set; npos also for an empty set. They never raise.
    std::uint32_t findch(string_t const & set, std::uint32_t from = 0, std::uint32_t to = npos) const;
    std::uint32_t rfindch(string_t const & set, std::uint32_t from = 0, std::uint32_t to = npos) const;
    // Removes every character in set; answers how many.
    std::uint32_t removeachars(string_t const & set);
    // Trims remove the leading (l), trailing (r) or both runs of in (ex)
    // characters; spans keep only the leading or trailing run, and the
    // both-sided span is the leading run followed by the trailing one. An
    // empty set holds no code, and spanex by it changes nothing.
    string_t & ltrimin(string_t const & set) { return trimspan(set, true, true, false); }
    string_t & ltrimex(string_t const & set) { return trimspan(set, true, true, true); }
    string_t & rtrimin(string_t const & set) { return trimspan(set, true, false, false); }
    string_t & rtrimex(string_t const & set) { return trimspan(set, true, false, true); }
    string_t & trimin(string_t const & set) {
        ltrimin(set);
        return rtrimin(set);
    }
    string_t & trimex(string_t const & set) {
        ltrimex(set);
        return rtrimex(set);
    }
    string_t & lspanin(string_t const & set) { return trimspan(set, false, true, false); }
    string_t & lspanex(string_t const & set) { return trimspan(set, false, true, true); }
    string_t & rspanin(string_t const & set) { return trimspan(set, false, false, false); }
    string_t & rspanex(string_t const & set) { return trimspan(set, false, false, true); }
    string_t & spanin(string_t const & set) { return span(set, false); }
    string_t & spanex(string_t const & set) { return span(set, true); }

    // ---- serialised form: width; then byte length and bytes ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False (string and pos unchanged) for a byte length that is 0, not a
    // multiple of the width, or longer than the packet still holds; err_index
    // for a width above 4.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // A string hands out its writable characters without notice, so that
    // its own writes through the buffer's fast paths make no virtual call.
    void trackrefaddr(bool) final {}
    // The block header in front of the characters.
    struct strinfo_t {
        std::uint32_t width;
        std::uint32_t bytes;
    };
    static constexpr std::uint32_t headsize = sizeof(strinfo_t);
    static constexpr std::uint32_t trailsize = 4;

    // Whether a header (null without a block) counts any characters.
    static bool hascharacters(strinfo_t const * h) noexcept {
        return h != nullptr && h->width != 0 && h->bytes >= h->width;
    }
    // The characters a header counts; 0 for a width of 0.
    static std::uint32_t countof(strinfo_t const & h) noexcept {
        switch (h.width) {
            case 0:
                return 0;
            case 1:
                return h.bytes;
            case 2:
                return h.bytes >> 1;
            case 4:
                return h.bytes >> 2;
            default:
                return h.bytes / h.width;
        }
    }
    // Room for the header, info.bytes of characters and the terminator;
    // writes both and answers the header. err_noroom past 32 bits.
    strinfo_t * allocate(strinfo_t const & info);
    // The characters at p before the first zero one.
    static std::uint32_t lengthof(void const * p, std::uint32_t width) noexcept;
    // Copies from memory up to a zero character, or count characters.
    void copy(void const * p, std::uint32_t width);
    void copy(void const * p, std::uint32_t count, std::uint32_t width);
    strinfo_t * getrefdata();
    // The header for reading; null without a block.
    strinfo_t const * getconstdata() const noexcept {
        return hasdata() ? static_cast<strinfo_t const *>(gethdl()) : nullptr;
    }
    // The code at p under a width mask, and the code (cut to the mask) or
    // the character at q written at p.
    static std::uint32_t getordfrom(void const * p, std::uint32_t mask) noexcept {
        std::uint32_t v = 0;
        std::memcpy(&v, p, widthof(mask));  // little-endian: the low bytes come first
        return v & mask;
    }
    static void setordfrom(void * p, std::uint32_t code, std::uint32_t mask) noexcept {
        code &= mask;
        std::memcpy(p, &code, widthof(mask));
    }
    static void setordfrom(void * p, void const * q, std::uint32_t mask) noexcept { std::memcpy(p, q, widthof(mask)); }
    // The byte count of a character under a width mask.
    static constexpr std::uint32_t widthof(std::uint32_t mask) noexcept {
        return mask == 0xFFu ? 1 : mask == 0xFFFFu ? 2 : mask == 0xFFFFFFu ? 3 : 4;
    }
    static void settrail(void * p) noexcept { std::memset(p, 0, trailsize); }
    static void chkwidthlim(std::uint32_t width);
    // The range rule: err_index when from >= n, count cut to n - from.
    static void chkrange(std::uint32_t n, std::uint32_t from, std::uint32_t & count);
    // The characters rewritten at width into out, each code cut to the new
    // width's mask; out shares this string when the width is its own.
    // REQUIRES: a block.
    void recode(std::uint32_t width, string_t & out) const;
    // Appends s, of this string's width, or m bytes of whole characters at
    // p, which stay readable while this block is resized: p lies outside it,
    // or the block is shared (the resize then writes into a copy).
    // REQUIRES: characters here.
    void doappend(string_t const & s);
    void doappend(void const * p, std::uint32_t m);
    // The fast case of an append: m bytes of whole characters of width w
    // at p, outside this block, go after this string's characters when
    // they have that width and the block is held once with room for the m
    // bytes (a block cut longer than its characters uses its own bytes
    // first). One character of 1 or 4 bytes, the usual append, is copied
    // without a test of its length. False, changing nothing, in any other
    // case. REQUIRES: w != 0 and m >= w.
    bool appendinroom(void const * p, std::uint32_t w, std::uint32_t m) {
        assert(w != 0 && m >= w);
        if (!hasdata()) return false;
        auto * h = static_cast<strinfo_t *>(const_cast<void *>(gethdl()));
        std::uint32_t const n = h->bytes;
        if (h->width != w || n < w) return false;
        if (!buffer_t::spaninroom(std::uint64_t(headsize) + n + m + trailsize)) return false;
        h->bytes = n + m;
        char * c = reinterpret_cast<char *>(h + 1) + n;
        auto const * q = static_cast<char const *>(p);
        if (m == 1) {
            *c = *q;
        } else if (m == 4) {
            std::memcpy(c, q, 4);
        } else {
            copyapart(c, q, m);
        }
        settrail(c + m);
        return true;
    }
    // The bytes of the whole characters of width w among b bytes.
    static std::uint32_t wholebytes(std::uint32_t b, std::uint32_t w) noexcept {
        switch (w) {
            case 1:
                return b;
            case 2:
                return b & ~1u;
            case 4:
                return b & ~3u;
            default:
                return b / w * w;
        }
    }
    // append beyond its fast case.
    void joinstring(string_t const & s);
    void joinhandle(strhdl_t const & h);
    // The characters behind two headers, of one width or of two, in code
    // order. REQUIRES: both count characters.
    static bias_t docompare(strinfo_t const & a, strinfo_t const & b) noexcept;
    // This string's characters rewritten at width, when it is wider than
    // their own (the mixed-width rule for a changed string).
    void widenself(std::uint32_t width);
    // The raw searches over bytes: a byte offset of the pattern in the text
    // at or after start (before start, backwards), or npos.
    static std::uint32_t findfwd(void const * pattern, std::uint32_t pbytes, void const * text, std::uint32_t tbytes,
                                 std::uint32_t start, std::uint32_t width) noexcept;
    static std::uint32_t findbwd(void const * pattern, std::uint32_t pbytes, void const * text, std::uint32_t tbytes,
                                 std::uint32_t start, std::uint32_t width) noexcept;
    // Every occurrence of pat from the one at byte hit on replaced by rep,
    // left to right in place, all three at one width; rep is no longer than
    // pat, so what is written never passes what is still to be read. The
    // bytes the text keeps, and in count the occurrences.
    std::uint32_t replacefwd(string_t const & pat, string_t const & rep, std::uint32_t hit, std::uint32_t & count);
    char const * getchars() const noexcept { return chars(); }
    // One side of trimming (trim) or spanning (not trim) by the run of in
    // (not ex) or ex characters, on the left or the right.
    string_t & trimspan(string_t const & set, bool trim, bool left, bool ex);
    // Both sides of spanning.
    string_t & span(string_t const & set, bool ex);

private:
    // The characters; a zero word without a block.
    char const * chars() const noexcept {
        strinfo_t const * h = getconstdata();
        return h ? reinterpret_cast<char const *>(h + 1) : reinterpret_cast<char const *>(&zeroword);
    }
    static std::uint32_t const zeroword;
};

KVN_API string_t operator+(string_t const & a, string_t const & b);
KVN_API string_t & operator<<(string_t & a, string_t const & s);

}  // namespace kvn
