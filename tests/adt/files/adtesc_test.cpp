// The terminal's keyboard and mouse bytes as console events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/files/adtesc.h"

using namespace kvn;

namespace {

// Feeds raw terminal bytes to an esckeys_t and checks the console events it appends to the vector
// passed in. The decoder keeps an unfinished sequence between calls, so tests that split their
// input hold one decoder, while decode starts a fresh one for each string. flush ends the wait for
// more bytes and turns what is pending into keys. Events are read as a key through getkey or by
// word index.
std::vector<cinevent_t> decode(std::string const & bytes, bool flush = false) {
    esckeys_t k;
    std::vector<cinevent_t> out;
    k.feed(bytes.data(), bytes.size(), out);
    if (flush) k.flush(out);
    return out;
}

}  // namespace

TEST(EscapeKeys, KeysAndSequencesGiveScanCodesAndModifiers) {
    struct {
        char const * bytes;
        // Extended keys carry 0xE0 in the high byte. It is 0 for a character with no key in the
        // table, such as 0xE9, which arrives by its code alone.
        std::uint32_t scan;
        std::uint32_t ch;
        // 1 is Alt, 4 Ctrl and 16 Shift. A sequence sends its modifiers plus one, so the 5 in
        // "1;5C" means Ctrl and the 2 in "1;2D" means Shift.
        std::uint32_t mods;
    } const cases[] = {
        {"a", 0x1E, 'a', 0},          {"A", 0x1E, 'A', 16},
        {"!", 0x02, '!', 16},         {" ", 0x39, ' ', 0},
        {"\r", 0x1C, 13, 0},          {"\t", 0x0F, 9, 0},
        {"\x7f", 0x0E, 8, 0},         {"\x01", 0x1E, 1, 4},
        {"\x1bx", 0x2D, 'x', 1},      {"\x1b[A", 0xE048, 0, 0},
        {"\x1bOB", 0xE050, 0, 0},     {"\x1b[1;5C", 0xE04D, 0, 4},
        {"\x1b[1;2D", 0xE04B, 0, 16}, {"\x1b[H", 0xE047, 0, 0},
        {"\x1b[4~", 0xE04F, 0, 0},    {"\x1b[2~", 0xE052, 0, 0},
        {"\x1b[3;3~", 0xE053, 0, 1},  {"\x1b[5~", 0xE049, 0, 0},
        {"\x1b[6~", 0xE051, 0, 0},    {"\x1bOP", 0x3B, 0, 0},
        {"\x1b[1;2S", 0x3E, 0, 16},   {"\x1b[15~", 0x3F, 0, 0},
        {"\x1b[21~", 0x44, 0, 0},     {"\x1b[23~", 0x57, 0, 0},
        {"\x1b[24~", 0x58, 0, 0},     {"\x1b[Z", 0x0F, 9, 16},
        {"\xc3\xa9", 0, 0xE9, 0},     {"\xe2\x82\xac", 0, 0x20AC, 0},
    };
    for (auto const & k : cases) {
        SCOPED_TRACE(k.bytes);
        std::vector<cinevent_t> const out = decode(k.bytes);
        ASSERT_EQ(2u, out.size());
        cinkey_t const press = out[0].getdetail().getkey();
        EXPECT_EQ(k.scan, press.scan);
        EXPECT_EQ(k.ch, press.ch);
        EXPECT_EQ(k.mods, press.modifiers);
    }
}

TEST(EscapeKeys, EveryKeyIsAPressAndARelease) {
    std::vector<cinevent_t> const out = decode("\x1b[A");
    ASSERT_EQ(2u, out.size());
    for (cinevent_t const & e : out) {
        EXPECT_EQ(std::uint32_t(cik_key), e.getkind());
        EXPECT_EQ(std::uint32_t(cis_device), e.getsource());
    }
    cinkey_t const press = out[0].getdetail().getkey();
    cinkey_t const release = out[1].getdetail().getkey();
    EXPECT_EQ(6u + 1 + 8, press.state);
    EXPECT_EQ(6u + 8, release.state);
    // A release repeats the scan code with bit 0x80 set, so 0xE048 comes back as 0xE0C8.
    EXPECT_EQ(press.scan | 0x80u, release.scan);
    EXPECT_EQ(2u, press.printable);
}

TEST(EscapeKeys, MouseReportsGiveCellButtonsAndActions) {
    esckeys_t k;
    std::vector<cinevent_t> out;
    // Reports count cells from 1 and events from 0, so column 11, row 6 becomes 10 and 5.
    std::string const press = "\x1b[<0;11;6M";
    k.feed(press.data(), press.size(), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(std::uint32_t(cik_mouse), out[0].getkind());
    EXPECT_EQ(10u, out[0].getdetail().words[0]);
    EXPECT_EQ(5u, out[0].getdetail().words[1]);
    EXPECT_EQ(1u, out[0].getdetail().words[3]);
    // 32 marks motion and is added to the button number, so button 0 stays held while the action
    // word becomes 4.
    std::string const drag = "\x1b[<32;12;6M";
    k.feed(drag.data(), drag.size(), out);
    EXPECT_EQ(4u, out[1].getdetail().words[5]);
    EXPECT_EQ(1u, out[1].getdetail().words[3]);
    // Only the lower-case final m tells a release from a press, as the button number is 0 in both.
    std::string const release = "\x1b[<0;12;6m";
    k.feed(release.data(), release.size(), out);
    EXPECT_EQ(0u, out[2].getdetail().words[3]);
    std::string const right = "\x1b[<18;1;1M";  // right button with Ctrl
    k.feed(right.data(), right.size(), out);
    EXPECT_EQ(4u, out[3].getdetail().words[3]);
    EXPECT_EQ(4u, out[3].getdetail().words[4]);

    // The last two rows use the older form, where each value is one byte offset by 32: '`' is 96,
    // giving 64, and '%' is 37, giving cell 5, or 4 from zero.
    struct {
        char const * bytes;
        std::uint32_t action;
    } const wheels[] = {{"\x1b[<64;5;5M", 32}, {"\x1b[<65;5;5M", 64}, {"\x1b[M`%%", 32}, {"\x1b[Ma%%", 64}};
    for (auto const & w : wheels) {
        SCOPED_TRACE(w.bytes);
        std::vector<cinevent_t> const one = decode(w.bytes);
        ASSERT_EQ(1u, one.size());
        EXPECT_EQ(w.action, one[0].getdetail().words[5]);
        EXPECT_EQ(4u, one[0].getdetail().words[0]);
    }
}

TEST(EscapeKeys, SplitSequencesWaitForTheirRest) {
    esckeys_t k;
    std::vector<cinevent_t> out;
    k.feed("\x1b[1;", 4, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(k.haspending());
    k.feed("5A", 2, out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0xE048u, out[0].getdetail().words[4]);
    EXPECT_EQ(4u, out[0].getdetail().words[6]);
    EXPECT_FALSE(k.haspending());
}

// A sequence of the longest length cut just before its final byte waits for
// it, and decodes as when it came whole (a fuzzer's finding: cut there, it
// was dropped).
TEST(EscapeKeys, TheLongestSequenceCutBeforeItsFinalWaits) {
    std::string const params = "<00;5;56;4;10;5;56;4;1;145,,,,2;10;11;56;4;1;1";
    // With the two bytes ESC and [ in front, the parameters fill maxsequence exactly, and the
    // final M comes one byte later.
    ASSERT_EQ(esckeys_t::maxsequence - 2, params.size());
    std::string const whole = "\x1b[" + params + "M";
    std::vector<cinevent_t> const once = decode(whole, true);
    esckeys_t k;
    std::vector<cinevent_t> split;
    k.feed(whole.data(), whole.size() - 1, split);
    EXPECT_TRUE(k.haspending());
    k.feed("M", 1, split);
    k.flush(split);
    ASSERT_EQ(once.size(), split.size());
    for (std::size_t i = 0; i < once.size(); ++i) EXPECT_TRUE(once[i].getdetail() == split[i].getdetail()) << i;
}

TEST(EscapeKeys, ALoneEscapeIsTheEscapeKeyOnceNothingFollows) {
    esckeys_t k;
    std::vector<cinevent_t> out;
    // An escape may begin a sequence, so no event can be given until flush.
    k.feed("\x1b", 1, out);
    EXPECT_TRUE(out.empty());
    k.flush(out);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0x01u, out[0].getdetail().words[4]);
    EXPECT_EQ(27u, out[0].getdetail().words[0]);
    std::vector<cinevent_t> const cut = decode("\x1b[", true);
    ASSERT_EQ(2u, cut.size());  // Alt+[
    EXPECT_EQ(0x1Au, cut[0].getdetail().words[4]);
    EXPECT_EQ(1u, cut[0].getdetail().words[6]);
}

TEST(EscapeKeys, UnknownAndOverlongSequencesAreDropped) {
    std::string overlong = "\x1b[";
    overlong.append(200, '1');
    overlong += "~a";
    // The final ~ must be swallowed with the digits, or it would add two events of its own before
    // the a.
    std::vector<cinevent_t> const out = decode(overlong);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0x1Eu, out[0].getdetail().words[4]);
    EXPECT_EQ(2u, decode("\x1b[99~\x1b[?1;2cb").size());  // only the b
    EXPECT_TRUE(decode("\x1b[<0;0;0M").empty());          // a cell before the first
    // The ( cannot continue the character begun by 0xC3, yet it must still be decoded as a key.
    EXPECT_TRUE(decode("\xff\xc3(").size() == 2);         // broken UTF-8, then "("
}

TEST(EscapeKeys, ScanCodesOfCharacters) {
    std::uint32_t scan = 0;
    bool shift = false;
    ASSERT_TRUE(esckeys_t::scanofchar('?', scan, shift));
    EXPECT_EQ(0x35u, scan);
    EXPECT_TRUE(shift);
    // shift is still true from '?', so this also checks that the call clears it.
    ASSERT_TRUE(esckeys_t::scanofchar('m', scan, shift));
    EXPECT_EQ(0x32u, scan);
    EXPECT_FALSE(shift);
    EXPECT_FALSE(esckeys_t::scanofchar(0xE9, scan, shift));
}
