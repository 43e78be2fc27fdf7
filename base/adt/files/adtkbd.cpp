// The key map's chain of steps and the keyboard terminal's record stream
// over its queue of events.
#include "adt/files/adtkbd.h"

#include <cstring>

#include "adt/files/adtcdv.h"
#include "adt/files/adtesc.h"

namespace kvn {

namespace {

constexpr std::uint32_t releasebit = 0x80;
constexpr std::uint32_t shiftbit = 0x80;  // added to a shifted key's keycode
constexpr std::uint32_t mod_shift = 16;
constexpr std::uint32_t mod_shift2 = 32;
constexpr std::uint32_t mod_numlock = 64;
constexpr std::uint32_t mod_capslock = 128;

// Keys whose character never changes with Shift.
struct fixedkey_t {
    std::uint32_t code;
    std::uint32_t ch;
};
constexpr fixedkey_t fixedkeys[] = {{0x01, 27}, {0x0E, 8}, {0x0F, 9}, {0x1C, 13}, {0x39, 32}};

// The control characters' own codes 0xEE00-0xEE1D: their character, or -1
// for 0xEE07, which has none.
std::int32_t controlchar(std::uint32_t code) noexcept {
    if (code < 0xEE00 || code > 0xEE1D) return -1;
    std::uint32_t const k = code - 0xEE00;
    if (k <= 6) return std::int32_t(k);
    if (k == 7) return -1;
    if (k == 8) return 7;
    if (k <= 0x0B) return std::int32_t(k + 1);  // 10 to 12
    if (k <= 0x18) return std::int32_t(k + 2);  // 14 to 26
    if (k <= 0x1C) return std::int32_t(k + 3);  // 28 to 31
    return 127;
}

// Known keys without a character.
constexpr std::uint32_t knownkeys[] = {0x1D,   0x2A,   0x36,   0x38,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,
                                       0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x54,
                                       0x57,   0x58,   0xE01D, 0xE038, 0xE046, 0xE047, 0xE048, 0xE049, 0xE04B,
                                       0xE04D, 0xE04F, 0xE050, 0xE051, 0xE052, 0xE053, 0xE05B, 0xE05C, 0xE05D};

// The keypad: the character with Num Lock on (0 for none).
struct padkey_t {
    std::uint32_t code;
    std::uint32_t ch;
};
constexpr padkey_t padalways[] = {{0x37, '*'}, {0x4A, '-'}, {0x4E, '+'}, {0xE035, '/'}, {0xE01C, 13}};
constexpr padkey_t padnumbers[] = {{0x47, '7'}, {0x48, '8'}, {0x49, '9'}, {0x4B, '4'}, {0x4C, '5'}, {0x4D, '6'},
                                   {0x4F, '1'}, {0x50, '2'}, {0x51, '3'}, {0x52, '0'}, {0x53, '.'}};

std::uint32_t codeof(cinkey_t const & key) noexcept { return key.scan & ~releasebit; }

}  // namespace

// ---- key map ---------------------------------------------------------------

keymap_t const & keymap_t::sample() {
    static keymap_t const shared;
    return shared;
}

keymap_t::keymap_t() = default;

keymap_t::keymap_t(string_t const & name) : name_(name) {}

keymap_t::~keymap_t() = default;

bool keymap_t::mapkey(cinkey_t & key) {
    bool const r = mapavkey(key);
    if (r) key.printable = (key.state & st_char) ? 1 : 0;
    return r;
}

bool keymap_t::mapavkey(cinkey_t & key) {
    std::uint32_t const code = codeof(key);
    key.keycode = code;
    bool const shift = (key.modifiers & (mod_shift | mod_shift2)) != 0;
    bool const caps = (key.modifiers & mod_capslock) != 0;
    auto found = [&key](std::uint32_t ch) {
        key.ch = ch;
        key.state |= st_char | st_known;
        return true;
    };
    if (code == 0 && key.ch != 0) {
        // A character the terminal delivered whole, with no key of the PC
        // keyboard behind it (any character beyond the US layout): it keeps
        // its character.
        key.keycode = 0;
        return found(key.ch);
    }
    for (fixedkey_t const & f : fixedkeys)
        if (f.code == code) return found(f.ch);
    std::uint32_t ch = 0;
    bool shifted = false;
    if (esckeys_t::charofscan(code, shift, caps, ch, shifted)) {
        if (shifted) key.keycode |= shiftbit;
        return found(ch);
    }
    // The control characters; the same with bit 0x80 set, which codeof has
    // already cleared.
    if (std::int32_t const ch = controlchar(code); ch >= 0) {
        if (code == 0xEE1D && (shift || caps)) key.keycode |= shiftbit;
        return found(std::uint32_t(ch));
    }
    return mapevkey(key);
}

bool keymap_t::mapevkey(cinkey_t & key) {
    key.ch = 0;
    std::uint32_t const code = codeof(key);
    bool known = false;
    if (key.scan == 0xE0B7 || key.scan == 0xE11D45) {
        key.keycode = key.scan;
        known = true;
    } else {
        for (std::uint32_t k : knownkeys)
            if (k == code) {
                key.keycode = code;
                known = true;
                break;
            }
    }
    if (!known) return mapnvkey(key);
    key.state = (key.state & ~st_char) | st_known;
    return true;
}

bool keymap_t::mapnvkey(cinkey_t & key) {
    std::uint32_t const code = codeof(key);
    key.ch = 0;
    key.keycode = code;
    bool known = false;
    for (padkey_t const & p : padalways)
        if (p.code == code) {
            key.ch = p.ch;
            known = true;
        }
    if (!known)
        for (padkey_t const & p : padnumbers)
            if (p.code == code) {
                known = true;
                if (key.modifiers & mod_numlock)
                    key.ch = p.ch;
                else if (code != 0x4C)
                    key.keycode = 0xE000 | code;  // the extended twin
            }
    if (!known) {
        key.state &= ~(st_char | st_known);
        return true;
    }
    key.state |= st_known;
    if (key.ch != 0)
        key.state |= st_char;
    else
        key.state &= ~st_char;
    return true;
}

// ---- keyboard terminal -----------------------------------------------------

kbdterm_t const & kbdterm_t::sample() {
    static kbdterm_t const shared;
    return shared;
}

kbdterm_t::kbdterm_t() = default;

kbdterm_t::kbdterm_t(keymap_p const & keymap) : keymap_(keymap) {}

kbdterm_t::kbdterm_t(kbdterm_t const & other) = default;

kbdterm_t & kbdterm_t::operator=(kbdterm_t const & other) = default;

kbdterm_t::~kbdterm_t() = default;

keymap_p kbdterm_t::getkeymap() const { return keymap_; }

void kbdterm_t::setkeymap(keymap_p const & keymap) { keymap_ = keymap; }

bias_t kbdterm_t::compareterm(terminal_t const & other) const {
    if (dynamic_cast<kbdterm_t const *>(&other) == nullptr) return bias_t();
    return comparedev(other);
}

bool kbdterm_t::makequeue() {
    queue_.clear();
    hascursor_ = false;
    return true;
}

bool kbdterm_t::freequeue() {
    queue_.clear();
    hascursor_ = false;
    return true;
}

bool kbdterm_t::clearqueue() {
    queue_.clear();
    hascursor_ = false;
    return true;
}

bool kbdterm_t::close() {
    if (!conterm_t::close()) return false;
    freequeue();
    return true;
}

bool kbdterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    if (isopened()) return false;
    int fd = -1;
    if (!condriver_t::get().openkeyboard(share, fd)) return false;
    settok(fd, tok_standard);
    setaccessmode(access);
    setsharemode(share);
    // The stream's record numbers start at firstrecord, so that a program
    // can post in front of the very first events by seeking back.
    consumed_ = firstrecord;
    return makequeue();
}

bool kbdterm_t::commit() { return clearqueue(); }

bool kbdterm_t::read(void * buffer, ucard_t & count) {
    ucard_t const n = count / recordsize;
    count = 0;
    if (isopened()) condriver_t::get().read(queue_);
    std::size_t at = cursorat();
    std::size_t const from = at;
    ucard_t filled = 0;
    auto * out = static_cast<unsigned char *>(buffer);
    while (filled < n && at < queue_.size()) {
        cinevent_t & e = queue_[at++];
        if (e.getkind() == cik_key && e.getsource() == cis_device) {
            cinkey_t key = e.getdetail().getkey();
            if (!mapkey(key)) continue;
            e.getdetailref().setkey(key);
        }
        std::memcpy(out + filled * recordsize, &e, recordsize);
        ++filled;
    }
    if (filled != 0) {
        consumed_ += std::uint32_t(filled);
        queue_.erase(queue_.begin() + std::ptrdiff_t(from), queue_.begin() + std::ptrdiff_t(at));
    }
    count = filled * recordsize;
    hascursor_ = false;
    return true;
}

bool kbdterm_t::write(void const * buffer, ucard_t & count) {
    ucard_t const n = count / recordsize;
    count = 0;
    std::size_t at = cursorat();
    ucard_t written = 0;
    auto const * in = static_cast<unsigned char const *>(buffer);
    // Over the queued events from the cursor; at the end of the queue, the
    // place just behind its last event, records are appended.
    while (written < n) {
        cinevent_t e;
        std::memcpy(static_cast<void *>(&e), in + written * recordsize, recordsize);
        if (at < queue_.size())
            queue_[at] = e;
        else
            queue_.push_back(e);
        ++at;
        ++written;
    }
    count = written * recordsize;
    hascursor_ = false;
    return true;
}

bool kbdterm_t::fseek(ucard_t const & position, ucard_t & result) {
    ucard_t const r = position / recordsize;
    if (r < consumed_) {
        ucard_t const add = consumed_ - r;
        queue_.insert(queue_.begin(), std::size_t(add), cinevent_t());
        setcursor(0);
        consumed_ = std::uint32_t(r);
    } else {
        ucard_t const at = r - consumed_;
        // A seek far past the end would queue that many events: the stream
        // refuses what the queue could never hold.
        if (at > (ucard_t(1) << 24)) return false;
        // The place just behind the last event needs no event of its own:
        // a write there appends. Beyond it, default events fill the gap.
        while (queue_.size() < at) queue_.push_back(cinevent_t());
        setcursor(std::size_t(at));
    }
    result = position;
    return true;
}

bool kbdterm_t::rseek(ucard_t const & offset, ucard_t & result) {
    ucard_t const end = ucard_t(consumed_) + queue_.size();
    ucard_t const r = offset / recordsize;
    if (r > end) return false;
    return fseek((end - r) * recordsize, result);
}

bool kbdterm_t::resize(ucard_t const & size, bool) {
    if (size >= recordsize) return true;
    bool const flushed = isopened() ? condriver_t::get().flush() : true;
    clearqueue();
    return flushed;
}

bool kbdterm_t::mapkey(cinkey_t & key) {
    if (keymap_.isnil()) keymap_ = keymap_p(keymap_t::sample(), false);
    return keymap_->mapkey(key);
}

}  // namespace kvn
