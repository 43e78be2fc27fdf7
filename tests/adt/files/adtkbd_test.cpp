// The key map's chain and the keyboard terminal's record stream, on its own
// and on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adt/files/adtcdv.h"
#include "adt/files/adtkbd.h"
#include "support/fskit.h"
#include "support/kvntest.h"
#include "support/ptykit.h"

using namespace kvn;

namespace {

cinkey_t keyof(std::uint32_t scan, std::uint32_t modifiers, bool down = true) {
    cinkey_t k{};
    k.scan = scan;
    k.modifiers = modifiers;
    k.state = 6u | (down ? 1u : 0u) | ((scan >> 8) == 0xE0 ? 8u : 0u);
    k.printable = 2;
    return k;
}

cinevent_t keymessage(std::uint32_t what) {
    cinevent_t e(cik_message, cindetail_t{});
    e.setwhat(what);
    return e;
}

// Appends an event behind everything queued, as the console device does.
void append(kbdterm_t & t, cinevent_t const & e) {
    ucard_t result = 0;
    ASSERT_TRUE(t.rseek(0, result));
    ucard_t n = 80;
    ASSERT_TRUE(t.write(&e, n));
    ASSERT_EQ(80u, n);
}

std::vector<cinevent_t> readall(kbdterm_t & t, std::uint32_t room) {
    std::vector<cinevent_t> out(room);
    ucard_t n = ucard_t(room) * 80;
    EXPECT_TRUE(t.read(out.data(), n));
    out.resize(std::size_t(n / 80));
    return out;
}

}  // namespace

TEST(KeyMap, MapsTheUsLayout) {
    struct {
        std::uint32_t scan;
        std::uint32_t mods;
        bool down;
        std::uint32_t ch;
        std::uint32_t keycode;
        std::uint32_t state;
        std::uint32_t printable;
    } const cases[] = {
        {0x1E, 16, true, 'A', 0x9E, 7, 1},       // Shift+A
        {0x9E, 16, false, 'A', 0x9E, 6, 1},      // and its release
        {0x1E, 128, true, 'A', 0x9E, 7, 1},      // Caps Lock
        {0x02, 128, true, '1', 0x02, 7, 1},      // Caps Lock leaves digits
        {0x02, 16, true, '!', 0x82, 7, 1},       // Shift+1
        {0x0F, 16, true, 9, 0x0F, 7, 1},         // Tab is never shifted
        {0x47, 0, true, 0, 0xE047, 5, 0},        // keypad 7 without Num Lock
        {0x47, 64, true, '7', 0x47, 7, 1},       // and with it
        {0x4C, 0, true, 0, 0x4C, 5, 0},          // keypad 5 keeps its code
        {0x37, 0, true, '*', 0x37, 7, 1},        // keypad *
        {0x3B, 0, true, 0, 0x3B, 5, 0},          // F1
        {0xE048, 0, true, 0, 0xE048, 13, 0},     // Up
        {0x56, 0, true, 0, 0x56, 1, 0},          // no key of the table
        {0xE11D45, 0, true, 0, 0xE11D45, 5, 0},  // Pause
        {0xEE09, 0, true, 10, 0xEE09, 7, 1},     // a control character
        {0xEE9D, 16, true, 127, 0xEE9D, 7, 1},   // 127 takes the shift bit
        {0xEE88, 0, true, 7, 0xEE08, 7, 1},
    };
    keymap_t map;
    for (auto const & k : cases) {
        SCOPED_TRACE(k.scan);
        cinkey_t key = keyof(k.scan, k.mods, k.down);
        ASSERT_TRUE(map.mapkey(key));
        EXPECT_EQ(k.ch, key.ch);
        EXPECT_EQ(k.keycode, key.keycode);
        EXPECT_EQ(k.state, key.state & 15u);
        EXPECT_EQ(k.printable, key.printable);
    }
}

TEST(KeyMap, KeepsACharacterWithoutAKey) {
    keymap_t map;
    cinkey_t key = keyof(0, 0);
    key.ch = 0xE9;
    ASSERT_TRUE(map.mapkey(key));
    EXPECT_EQ(0xE9u, key.ch);
    EXPECT_EQ(1u, key.printable);
}

TEST(KeyMap, ComparesByName) {
    EXPECT_TRUE(keymap_t(kvntest::u8text("de")).comparewith(keymap_t(kvntest::u8text("us"))).lt());
    EXPECT_EQ(keymap_t(), keymap_t::sample());
}

TEST(KeyboardTerminal, RecordsOfEightyBytes) {
    kbdterm_t t;
    EXPECT_EQ(80u, t.getrecsz());
    EXPECT_TRUE(t.setrecsz(80));
    EXPECT_FALSE(t.setrecsz(8));
    EXPECT_TRUE(t.isdirect());
}

TEST(KeyboardTerminal, ReadHandsOutWhatFitsAndKeepsTheRest) {
    kbdterm_t t;
    for (std::uint32_t i = 1; i <= 5; ++i) append(t, keymessage(i));
    std::vector<cinevent_t> const got = readall(t, 3);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(1u, got[0].getwhat());
    EXPECT_EQ(3u, got[2].getwhat());
    EXPECT_EQ(2u, t.getqueued());
    EXPECT_EQ(3u, t.getconsumed());
    ucard_t n = 79;  // less than a record moves nothing
    cinevent_t one;
    EXPECT_TRUE(t.read(&one, n));
    EXPECT_EQ(0u, n);
}

TEST(KeyboardTerminal, SeekingBackPostsInFrontAndTheEndBehind) {
    kbdterm_t t;
    for (std::uint32_t i = 1; i <= 3; ++i) append(t, keymessage(i));
    ASSERT_EQ(1u, readall(t, 1).size());  // consumed 1
    ucard_t result = 0;
    ASSERT_TRUE(t.fseek(0, result));  // one record before the head
    cinevent_t const front = keymessage(9);
    ucard_t n = 80;
    ASSERT_TRUE(t.write(&front, n));
    append(t, keymessage(10));
    std::vector<cinevent_t> const got = readall(t, 8);
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(9u, got[0].getwhat());
    EXPECT_EQ(2u, got[1].getwhat());
    EXPECT_EQ(10u, got[3].getwhat());
    EXPECT_FALSE(t.rseek(80 * 100, result));
}

TEST(KeyboardTerminal, KeysPassTheKeyMapAndARefusedKeyIsSkipped) {
    // A terminal whose map refuses Q.
    struct refuser_t : kbdterm_t {
        bool mapkey(cinkey_t & key) override { return key.scan != 0x10 && kbdterm_t::mapkey(key); }
    };
    refuser_t t;
    cindetail_t d{};
    d.setkey(keyof(0x10, 0));
    append(t, cinevent_t(cik_key, d));
    d.setkey(keyof(0x1E, 16));
    append(t, cinevent_t(cik_key, d));
    std::vector<cinevent_t> got = readall(t, 4);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x1Eu, got[0].getdetail().getkey().scan);
    // The default map: nothing installed until the first key.
    kbdterm_t plain;
    EXPECT_TRUE(plain.getkeymap().isnil());
    append(plain, cinevent_t(cik_key, d));
    got = readall(plain, 1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(std::uint32_t('A'), got[0].getdetail().getkey().ch);
    EXPECT_FALSE(plain.getkeymap().isnil());
}

TEST(KeyboardTerminal, CommitEmptiesTheQueueAndKeepsTheCount) {
    kbdterm_t t;
    append(t, keymessage(1));
    append(t, keymessage(2));
    readall(t, 1);
    EXPECT_TRUE(t.commit());
    EXPECT_EQ(0u, t.getqueued());
    EXPECT_EQ(1u, t.getconsumed());
}

TEST(KeyboardTerminal, OnAPseudoTerminalKeysArriveAsPressAndRelease) {
    kvntest::ptykit_t pty;
    ASSERT_TRUE(pty.ok());
    condriver_t & d = condriver_t::get();
    kbdterm_t t;
    std::uint32_t access = acc_read;
    std::uint32_t deny = shr_denyread;
    EXPECT_FALSE(t.open(access, deny));
    EXPECT_EQ(0u, d.getusecount());
    std::uint32_t share = 0;
    ASSERT_TRUE(t.open(access, share));
    EXPECT_EQ(1u, d.getusecount());
    ASSERT_TRUE(pty.type("A\x1b[B"));
    ASSERT_TRUE(pty.waitinput());
    std::vector<cinevent_t> got;
    for (int i = 0; i < 100 && got.size() < 4; ++i) {
        std::vector<cinevent_t> more = readall(t, 8);
        got.insert(got.end(), more.begin(), more.end());
        if (got.size() < 4) d.waitinput(20000000u);
    }
    ASSERT_EQ(4u, got.size());
    cinkey_t const a = got[0].getdetail().getkey();
    EXPECT_EQ(std::uint32_t('A'), a.ch);
    EXPECT_EQ(0x9Eu, a.keycode);
    EXPECT_EQ(7u, a.state & 7u);
    EXPECT_EQ(0u, a.repeat);
    EXPECT_EQ(0x9Eu, got[1].getdetail().getkey().scan);
    EXPECT_EQ(0u, got[1].getdetail().getkey().repeat);
    EXPECT_EQ(0xE050u, got[2].getdetail().getkey().keycode);
    // Everything typed and not yet read goes with a resize to nothing.
    ASSERT_TRUE(pty.type("xyz"));
    ASSERT_TRUE(pty.waitinput());
    EXPECT_TRUE(t.resize(0, false));
    EXPECT_TRUE(readall(t, 8).empty());
    EXPECT_TRUE(readall(t, 8).empty());
    EXPECT_TRUE(t.close());
    EXPECT_EQ(0u, d.getusecount());
    EXPECT_NE(std::string::npos, pty.output().find("\x1b[?1000l"));
}
