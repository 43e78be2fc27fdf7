// The buffered file's text: characters stored big-endian in as many bytes
// as the record size, lines and strings gathered through the cursor's window
// (a run of one-byte characters is taken from the window in one piece), the
// memory-heap transfers and the two-cursor operations.
#include <cstring>

#include "adt/files/adtfil.h"
#include "adt/system/adthea.h"

namespace kvn {

namespace {

// A character code as a string of width w holds it: its low w bytes, least
// significant first.
void putnative(unsigned char * to, std::uint32_t code, std::uint32_t w) noexcept {
    // The shift drops bytes above w: code 0x0102 at width 2 is laid down as 02 01. Widths stay at
    // 4 or less, because a shift of 32 bits or more on a 32-bit code is undefined.
    for (std::uint32_t k = 0; k < w; ++k) to[k] = static_cast<unsigned char>(code >> (8 * k));
}

std::uint32_t getnative(unsigned char const * from, std::uint32_t w) noexcept {
    std::uint32_t code = 0;
    for (std::uint32_t k = 0; k < w; ++k) code |= std::uint32_t(from[k]) << (8 * k);
    return code;
}

// Bytes gathered before they join the string.
constexpr std::uint32_t linebuffer = 80;

}  // namespace

// Moves one character of w bytes through the window when it fits there whole, otherwise directly
// between bytes and the terminal. readch, writech, gathertext and puttext rely on the second way
// to move the window on once it is used up.
bool filer_t::movechars(finger_t & f, unsigned char * bytes, std::uint32_t w, bool write) {
    if (buffered(f)) {
        if (!write && w <= f.getavail()) {
            std::memcpy(bytes, f.getbhdl(), w);
            return f.forward(w);
        }
        if (write && w <= f.getroom()) {
            std::memcpy(f.getbptr(), bytes, w);
            f.forward(w);
            // The stamp is taken at each write into the window, so the pending bytes stay tied to
            // the opening they were meant for.
            f.setdirty(terminal_, terminal_->sharing_.stamp);
            return true;
        }
        // The character does not fit in what is left of the window, for example 4 bytes wanted
        // with 2 available. Pending bytes must reach the file first, because the direct transfer
        // below bypasses the window and the window is then moved.
        if (!flush(f, false)) return false;
    }
    ucard_t const pos = f.getpos();
    ucard_t n = w;
    // A short transfer counts as failure and returns before the cursor is moved, so the position
    // still names the start of the character.
    if (!(write ? output(false, pos, bytes, n) : input(false, pos, bytes, n)) || n != w) return false;
    if (!buffered(f)) {
        f.place(pos + w, 0);
        return true;
    }
    // Places the window just after the character, so that following characters can again be served
    // from memory.
    return reposition(f, pos + w, true);
}

bool filer_t::readch(finger_t & f, std::uint32_t & ch) {
    chkistext();
    // The open test must come before the record size is used: without a terminal, chkistext passes
    // and getrecsz answers 0xFFFFFFFF, far beyond the 4 bytes of b.
    if (!isopened() || !isreadable() || !f.isreadable()) return false;
    std::uint32_t const w = getrecsz();
    if (w == 0) return false;
    unsigned char b[4];
    if (!movechars(f, b, w, false)) return false;
    ch = b2xw(b, w) & getwdmask(w);
    return true;
}

bool filer_t::writech(finger_t & f, std::uint32_t ch) {
    chkistext();
    if (!isopened() || !iswritable() || !f.iswritable()) return false;
    std::uint32_t const w = getrecsz();
    if (w == 0) return false;
    unsigned char b[4];
    xw2b(ch & getwdmask(w), b, w);
    return movechars(f, b, w, true);
}

bool filer_t::rewritech(finger_t & f, std::uint32_t ch) { return seek(f, -1) && writech(f, ch) && seek(f, -1); }

ucard_t filer_t::writech(finger_t & f, ucard_t const & n, std::uint32_t ch) {
    // Stops at the first character that fails, so a result below n tells how many were written
    // before it.
    ucard_t done = 0;
    while (done < n && writech(f, ch)) ++done;
    return done;
}

// Common body of readln and readstr. One-byte characters are taken from the window in runs; wider
// ones, and those met with an empty window, come singly through movechars and collect in held.
// Both routes hand their pieces to put, which builds s. The limit most counts characters, not
// bytes.
ucard_t filer_t::gathertext(finger_t & f, string_t & s, ucard_t most, bool useend, std::uint32_t end, bool mark) {
    chkistext();
    std::uint32_t const w = getrecsz();
    if (w == 0) KVN_RAISE(err_narrow);
    ucard_t count = 0;
    if (isopened() && isreadable() && f.isreadable()) {
        std::uint32_t const mask = getwdmask(w);
        std::uint32_t const endc = end & mask;
        // The 4 spare bytes take the last character before a spill. At width 3, 26 characters fill
        // 78 bytes, still below 80, and the next one brings it to 81.
        unsigned char held[linebuffer + 4];
        std::uint32_t fill = 0;
        // The string's block is kept for the first piece: a caller reading
        // line after line into one string allocates only when a line is
        // longer than every one before it.
        bool first = true;
        auto put = [&](void const * p, std::uint32_t n) {
            // Overwriting in place is allowed only when s is the sole holder of its block;
            // otherwise other strings sharing it would change too. Later pieces are appended.
            if (first && s.getwidth() == w && s.getrefc() == 1) {
                buffer_t::copymem(s.makebuffer(w, n / w), p, n);
            } else {
                if (first) s.empty();
                s.append(strhdl_t(p, w, n));
            }
            first = false;
        };
        auto spill = [&] {
            if (fill != 0) put(held, fill);
            fill = 0;
        };
        bool stop = false;
        while (count < most && !stop) {
            // An empty window falls through to movechars, which reads one character and reloads
            // the window, so the next pass can take a run again.
            if (w == 1 && buffered(f) && f.getavail() != 0) {
                // One-byte characters straight from the window.
                unsigned char const * p = f.getbhdl();
                std::uint32_t avail = f.getavail();
                if (ucard_t(avail) > most - count) avail = std::uint32_t(most - count);
                void const * hit = useend ? std::memchr(p, int(endc), avail) : nullptr;
                // The end character belongs to the run: with "ab;cd" in the window and ';' as the
                // end, the hit is at index 2 and k is 3.
                std::uint32_t const k =
                    hit != nullptr ? std::uint32_t(static_cast<unsigned char const *>(hit) - p) + 1 : avail;
                // Characters held from earlier single reads precede this run in the file, so they
                // must join the string first.
                spill();
                put(p, k);
                f.forward(k);
                count += k;
                stop = hit != nullptr;
                continue;
            }
            unsigned char b[4];
            // End of file and a failed read both end the loop here; what was gathered so far is
            // kept and counted.
            if (!movechars(f, b, w, false)) break;
            std::uint32_t const code = b2xw(b, w) & mask;
            putnative(held + fill, code, w);
            fill += w;
            ++count;
            if (fill >= linebuffer) spill();
            stop = useend && code == endc;
        }
        spill();
        // No piece was put, so the caller's old text is still in s and has to be cleared.
        if (first) s.empty();
    } else {
        s.empty();
    }
    // An empty line still counts its end character and gives 1, so a count of 0 means nothing was
    // read. That includes a file or cursor not open for reading.
    if (count == 0) return mark ? ~ucard_t(0) : 0;
    return count;
}

ucard_t filer_t::readln(finger_t & f, string_t & s, std::uint32_t end, bool mark) {
    return gathertext(f, s, ~ucard_t(0), true, end, mark);
}

ucard_t filer_t::readstr(finger_t & f, string_t & s, std::uint32_t n, bool mark) {
    if (n == 0) {
        s.empty();
        chkistext();
        return mark ? ~ucard_t(0) : 0;
    }
    return gathertext(f, s, n, false, 0, mark);
}

// Common body of writeln, writestr and writestrnch. The string is first brought to the file's
// character width, then copied into the window in runs or sent singly through movechars. The count
// returned is in characters and falls short of the string when a write fails.
ucard_t filer_t::puttext(finger_t & f, string_t const & s, ucard_t most, bool useend, std::uint32_t end) {
    if (s.getwidth() == 0) return 0;
    chkistext();
    std::uint32_t const w = getrecsz();
    string_t c;
    bool converted = s.getwidth() == w;
    if (converted)
        c = s;
    else
        converted = s.getwidth() > w ? s.narrow(w, c) : s.widen(w, c);
    // Raised before anything is written, and before the open test, so a string that cannot be
    // converted raises even on a closed file.
    if (!converted) KVN_RAISE(err_narrow);
    if (!isopened() || !iswritable() || !f.iswritable()) return 0;
    ucard_t n = c.getlength();
    if (n > most) n = most;
    std::uint32_t const mask = getwdmask(w);
    std::uint32_t const endc = end & mask;
    auto const * p = static_cast<unsigned char const *>(c.getstrhdl().getptr());
    ucard_t count = 0;
    while (count < n) {
        // With 10 characters to write and room for 4, the first 4 are copied here. The fifth finds
        // no room and goes through movechars, which flushes and moves the window for the rest.
        if (w == 1 && buffered(f) && f.getroom() != 0) {
            std::uint32_t room = f.getroom();
            if (ucard_t(room) > n - count) room = std::uint32_t(n - count);
            void const * hit = useend ? std::memchr(p + count, int(endc), room) : nullptr;
            std::uint32_t const k =
                hit != nullptr ? std::uint32_t(static_cast<unsigned char const *>(hit) - (p + count)) + 1 : room;
            std::memcpy(f.getbptr(), p + count, k);
            f.forward(k);
            f.setdirty(terminal_, terminal_->sharing_.stamp);
            count += k;
            if (hit != nullptr) break;
            continue;
        }
        // The string holds its codes least significant byte first and the file most significant
        // first, so the code is rebuilt and laid out anew.
        std::uint32_t const code = getnative(p + count * w, w) & mask;
        unsigned char b[4];
        xw2b(code, b, w);
        if (!movechars(f, b, w, true)) break;
        ++count;
        if (useend && code == endc) break;
    }
    return count;
}

ucard_t filer_t::writeln(finger_t & f, string_t const & s, std::uint32_t end) {
    return puttext(f, s, ~ucard_t(0), true, end);
}

ucard_t filer_t::writestr(finger_t & f, string_t const & s, std::uint32_t max) { return puttext(f, s, max, false, 0); }

ucard_t filer_t::writestrnch(finger_t & f, string_t const & s, std::uint32_t ch) {
    ucard_t n = puttext(f, s, ~ucard_t(0), false, 0);
    // The result includes ch when it was written: "abc" with its closing character gives 4.
    if (writech(f, ch)) ++n;
    return n;
}

// ---- heaps ------------------------------------------------------------------------

bool filer_t::readheap(finger_t & f, heap_t & heap, ptroff_t const & place, ucard_t & records) {
    if (hugecard(records)) return false;
    std::uint32_t room = std::uint32_t(records);
    // The heap range is checked before the read, so a refused place leaves the cursor where it
    // was.
    if (!heap.isvalid(place.getptr(), place.getoffset(), room)) return false;
    buffer_t held;
    ucard_t got = room;
    if (!readbuf(f, held, got)) return false;
    ucard_t bytes = getnbytes(got);
    if (bytes > room) bytes = room;
    if (bytes != 0) std::memcpy(static_cast<unsigned char *>(place.getptr()) + place.getoffset(), held.gethdl(), bytes);
    records = got;
    return true;
}

bool filer_t::writeheap(finger_t & f, heap_t const & heap, hdloff_t const & place, ucard_t & records) {
    if (hugecard(records)) return false;
    std::uint32_t room = std::uint32_t(records);
    if (!heap.isvalid(place, room)) return false;
    buffer_t const copy(static_cast<unsigned char const *>(place.gethdl()) + place.getoffset(), room);
    records = room;
    return writebuf(f, copy, records);
}

// ---- two cursors ------------------------------------------------------------------

bias_t filer_t::compdata(finger_t & f, finger_t & g, ucard_t const & rounds, std::uint32_t chunk) {
    // A chunk of 0 would ask for no records in each round and find any two files equal.
    if (chunk == 0) chunk = 1;
    buffer_t a, b;
    for (ucard_t r = 0; r < rounds; ++r) {
        ucard_t na = chunk, nb = chunk;
        if (!readbuf(f, a, na) || !readbuf(g, b, nb)) return bias_t();
        std::uint32_t const la = std::uint32_t(getnbytes(na)), lb = std::uint32_t(getnbytes(nb));
        std::uint32_t const common = la < lb ? la : lb;
        bias_t d = common == 0 ? bias_t(cmp_eq) : buffer_t::comparemem(a.gethdl(), b.gethdl(), common);
        // When the common bytes match, the lengths decide; two empty reads make the round equal.
        if (d.eq()) d = bias_t::order(la, lb);
        if (!d.eq()) return d;
    }
    return bias_t(cmp_eq);
}

bool filer_t::transfer(finger_t & to, finger_t & from, ucard_t const & records, std::uint32_t chunk) {
    if (records == 0) return true;
    if (chunk == 0) chunk = 1;
    if (ucard_t(chunk) > records) chunk = std::uint32_t(records);
    // Both cursors must stand on a whole record: getnrecords raises err_reclen otherwise, before
    // anything has moved.
    ucard_t const src = getnrecords(from.getpos());
    ucard_t const tgt = getnrecords(to.getpos());
    buffer_t held;
    ucard_t r = records;
    // The moved piece of one round: n records read at from, then written
    // at to; the count written, 0 when a step fails.
    auto round = [&](ucard_t n) -> ucard_t {
        ucard_t got = n;
        if (!readbuf(from, held, got) || got == 0) return 0;
        // Only the records actually read are passed on, since a read may bring fewer than n.
        buffer_t const piece(held, 0, std::uint32_t(getnbytes(got)));
        ucard_t put = got;
        if (!writebuf(to, piece, put)) return 0;
        return put;
    };
    // Going forwards would overwrite source records not yet read. With src 10, tgt 12, 5 records
    // and chunk 2, the rounds copy 13-14 to 15-16, 11-12 to 13-14, then 10 to 12.
    if (src <= tgt && tgt <= src + records) {
        // The target lies in the source: from the end backwards.
        while (r != 0) {
            ucard_t const n = r < chunk ? r : chunk;
            if (!fseek(from, src + r - n) || !fseek(to, tgt + r - n)) return false;
            ucard_t const done = round(n);
            if (done == 0) return false;
            r -= done;
        }
        return true;
    }
    // Here the target starts before the source or beyond its end, so a forward write touches only
    // source records already read. A source that ends early gives false, with the pieces moved so
    // far left in place.
    while (r != 0) {
        ucard_t const done = round(r < chunk ? r : chunk);
        if (done == 0) return false;
        r -= done;
    }
    return true;
}

}  // namespace kvn
