// The screen terminal: cells through byte positions, pages, the device
// controls, and commits that reach a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/files/adtcdv.h"
#include "adt/files/adtvdu.h"
#include "support/fskit.h"
#include "support/kvntest.h"
#include "support/ptykit.h"

using namespace kvn;

TEST(ScreenTerminal, ReportsItsSize) {
    vduterm_t t(25, 80, kvntest::u8text("t"));
    xword_t w(0u), h(0u);
    ucard_t size = 0;
    ASSERT_TRUE(t.ioctlget(vdu_width, lvalue_t(w)));
    ASSERT_TRUE(t.ioctlget(vdu_height, lvalue_t(h)));
    ASSERT_TRUE(t.ioctlget(vdu_size, lvalue_t(size)));
    EXPECT_EQ(80u, std::uint32_t(w));
    EXPECT_EQ(25u, std::uint32_t(h));
    EXPECT_EQ(25ull * 4294967296ull + 80, size);
    EXPECT_FALSE(t.ioctlset(vdu_width, rvalue_t(w)));
    EXPECT_FALSE(t.ioctlget(7, lvalue_t(w)));
    EXPECT_RAISES(err_type, t.ioctlget(vdu_size, lvalue_t(w)));
    EXPECT_RAISES(err_type, t.ioctlset(vdu_caret, rvalue_t(w)));
    EXPECT_FALSE(t.setrecsz(8));
    EXPECT_EQ(8u, t.getrecsz());
}

TEST(ScreenTerminal, WritesStoreCellsCutToTheRoomLeft) {
    vduterm_t t(25, 80, string_t());
    std::vector<coutcell_t> cells(2001, coutcell_t(rgbpair_t(2, 0), 'w'));
    ucard_t n = 8 * 2000;
    ASSERT_TRUE(t.write(cells.data(), n));
    EXPECT_EQ(16000u, n);
    EXPECT_EQ(std::uint32_t('w'), t.getcanvas().getcellat(0, 24, 79).getch());
    EXPECT_TRUE(t.getcanvas().haschanges());
    ucard_t at = 0;
    ASSERT_TRUE(t.fseek(8 * 1990, at));
    n = 8 * 2001;
    ASSERT_TRUE(t.write(cells.data(), n));
    EXPECT_EQ(80u, n);  // ten cells were left
    std::vector<coutcell_t> back(20);
    n = 8 * 20;
    ASSERT_TRUE(t.read(back.data(), n));
    EXPECT_EQ(80u, n);
    EXPECT_EQ(std::uint32_t('w'), back[9].getch());
}

TEST(ScreenTerminal, SeeksAddPagesAndResizeDropsThem) {
    vduterm_t t(2, 3, string_t());
    ASSERT_TRUE(t.resize(8 * 6, false));  // two pages
    EXPECT_EQ(2u, t.getcanvas().getpagecount());
    ucard_t at = 0;
    ASSERT_TRUE(t.fseek(8 * 6 * 3, at));  // the first byte of page 3
    EXPECT_EQ(4u, t.getcanvas().getpagecount());
    EXPECT_EQ(3u, t.getcanvas().getselpage());
    EXPECT_EQ(0u, t.getcanvas().getselrow());
    EXPECT_EQ(0u, t.getcanvas().getselcol());
    ASSERT_TRUE(t.rseek(8, at));  // one cell back from the last
    EXPECT_EQ(8u * 22, at);
    ASSERT_TRUE(t.resize(0, false));
    EXPECT_EQ(1u, t.getcanvas().getpagecount());
    EXPECT_RAISES(err_index, t.fseek(8ull * 6 * 0x100000000ull, at));
}

TEST(ScreenTerminal, OnAPseudoTerminalCommitsSendOnlyChangedRows) {
    kvntest::ptykit_t pty;
    ASSERT_TRUE(pty.ok());
    vduterm_t t;  // no size: the terminal's own
    std::uint32_t access = acc_write;
    std::uint32_t share = 0;
    ASSERT_TRUE(t.createopen(access, share));
    EXPECT_EQ(2u, condriver_t::get().getusecount());
    EXPECT_EQ(24u, t.getcanvas().getrowcount());
    EXPECT_EQ(80u, t.getcanvas().getcolcount());
    EXPECT_EQ(2u, t.getcanvas().getpagecount());
    std::string const opening = pty.output();
    EXPECT_NE(std::string::npos, opening.find("\x1b[?1049h"));
    ASSERT_TRUE(t.commit());  // the cleared screen: every row once
    EXPECT_NE(std::string::npos, pty.output().find("\x1b[24;1H"));
    ASSERT_TRUE(t.commit());  // nothing changed: nothing is sent
    EXPECT_EQ("", pty.output());
    ucard_t at = 0;
    ASSERT_TRUE(t.fseek(8 * (3 * 80 + 5), at));
    coutcell_t const cell(rgbpair_t(9, 2), 'Q');
    ucard_t n = 8;
    ASSERT_TRUE(t.write(&cell, n));
    ASSERT_TRUE(t.commit());
    std::string const out = pty.output();
    EXPECT_NE(std::string::npos, out.find("\x1b[4;1H"));
    EXPECT_EQ(std::string::npos, out.find("\x1b[5;1H"));
    EXPECT_NE(std::string::npos, out.find("\x1b[0;91;44mQ"));

    variant_t caret;
    xword_t const row(2u), col(7u);
    bool1_t const small = true, visible = true;
    caret.appendval(rvalue_t(row)).appendval(rvalue_t(col)).appendval(rvalue_t(small)).appendval(rvalue_t(visible));
    ASSERT_TRUE(t.ioctlset(vdu_caret, rvalue_t(caret)));
    EXPECT_NE(std::string::npos, pty.output().find("\x1b[3;8H"));
    variant_t got;
    ASSERT_TRUE(t.ioctlget(vdu_caret, lvalue_t(got)));
    xword_t r(0u);
    ASSERT_TRUE(got.getvalueat(0, lvalue_t(r), true));
    EXPECT_EQ(2u, std::uint32_t(r));
    variant_t shortone;
    shortone.appendval(rvalue_t(row));
    EXPECT_FALSE(t.ioctlset(vdu_caret, rvalue_t(shortone)));

    EXPECT_TRUE(t.closetrash());
    EXPECT_EQ(0u, condriver_t::get().getusecount());
    EXPECT_NE(std::string::npos, pty.output().find("\x1b[?1049l"));
}

TEST(ScreenTerminal, ADenyingShareModeLeavesTheDriverUnused) {
    kvntest::ptykit_t pty;
    ASSERT_TRUE(pty.ok());
    vduterm_t t(5, 5, string_t());
    std::uint32_t access = acc_write;
    std::uint32_t share = shr_denywrite;
    EXPECT_FALSE(t.open(access, share));
    EXPECT_EQ(0u, condriver_t::get().getusecount());
}

TEST(ConsoleDriver, ColoursMapFromTheLibraryBitsToAnsi) {
    // Library bits: 1 red, 2 blue, 4 green, 8 bright. ANSI: 1 red, 2 green,
    // 4 blue.
    struct {
        std::uint32_t mask;
        std::uint32_t fg;
        std::uint32_t bg;
    } const cases[] = {{0, 30, 40},   {1, 31, 41},   {2, 34, 44},   {3, 35, 45},  {4, 32, 42},
                       {5, 33, 43},   {6, 36, 46},   {7, 37, 47},   {8, 90, 100}, {9, 91, 101},
                       {10, 94, 104}, {12, 92, 102}, {14, 96, 106}, {15, 97, 107}};
    for (auto const & k : cases) {
        SCOPED_TRACE(k.mask);
        EXPECT_EQ(k.fg, condriver_t::ansicolor(rgbcol_t(k.mask), false));
        EXPECT_EQ(k.bg, condriver_t::ansicolor(rgbcol_t(k.mask), true));
    }
}

TEST(ConsoleDriver, RowsRenderWithOneSequencePerColourChange) {
    canvas_t c(2, 4);
    c.puttext(coutcell_t(rgbpair_t(7, 0), 0), kvntest::u8text("ab"));
    c.setcellat(0, 0, 2, coutcell_t(rgbpair_t(4, 1), 0xE9));
    c.setcellat(0, 0, 3, coutcell_t(rgbpair_t(4, 1), 0x1B));  // a control character shows as a space
    std::string out;
    condriver_t::renderrows(c, 0, 0, 0, 80, out);
    EXPECT_EQ("\x1b[1;1H\x1b[0;37;40mab\x1b[0;32;41m\xc3\xa9 \x1b[0m", out);
    out.clear();
    condriver_t::renderrows(c, 0, 0, 1, 3, out);  // cut to three columns
    EXPECT_EQ("\x1b[1;1H\x1b[0;37;40mab\x1b[0;32;41m\xc3\xa9\x1b[2;1H\x1b[0;30;40m   \x1b[0m", out);
}

TEST(ConsoleDriver, WithoutATerminalNothingIsAcquired) {
    condriver_t & d = condriver_t::get();
    ASSERT_EQ(0u, d.getusecount());
    int fds[2] = {-1, -1};
    // A descriptor that is no terminal: the driver refuses.
    ASSERT_TRUE(d.usedevices(-1, -1));
    EXPECT_FALSE(d.iscreated());
    EXPECT_FALSE(d.acquire());
    EXPECT_EQ(0u, d.getusecount());
    EXPECT_FALSE(d.release());
    (void)fds;
    ASSERT_TRUE(d.usedevices(0, 1));
}
