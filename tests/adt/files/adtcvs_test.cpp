// Character cells and canvases: writes and the changed range, selection,
// runs, fills, slices and shape changes.
#include <gtest/gtest.h>

#include "adt/containers/adtvec.h"
#include "adt/files/adtcvs.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

string_t text(char const * s) { return string_t(strhdl_t(s, 1, 0)); }

// Character 0 is shown as a dot, which makes unwritten cells visible in the expected strings. The
// cast to char is enough for the plain ASCII these tests write.
std::string rowtext(canvas_t const & c, std::uint32_t page, std::uint32_t row) {
    std::string out;
    for (std::uint32_t col = 0; col < c.getcolcount(); ++col) {
        std::uint32_t const ch = c.getcellat(page, row, col).getch();
        out += ch == 0 ? '.' : char(ch);
    }
    return out;
}

}  // namespace

TEST(Cell, DefaultsAndSwap) {
    coutcell_t const c;
    EXPECT_EQ(0u, c.getch());
    EXPECT_EQ(rgbpair_t(), c.getcolor());
    coutcell_t const d(rgbcol_t(4), rgbcol_t(1), 'x');
    // The swap exchanges the two colours and leaves the character alone.
    EXPECT_EQ(rgbpair_t(1, 4), d.getswap().getcolor());
    EXPECT_EQ(std::uint32_t('x'), d.getswap().getch());
    EXPECT_TRUE(coutcell_t('a').comparewith(coutcell_t('b')).lt());
    // With equal characters the colours decide the order.
    EXPECT_TRUE(coutcell_t(rgbpair_t(2, 0), 'a').comparewith(coutcell_t(rgbpair_t(1, 0), 'a')).gt());
}

TEST(Cell, SerialisesAndRefusesBadColours) {
    coutcell_t const c(rgbpair_t(9, 14), 0x263A);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(c.serialize(pb, true));
    // A cell takes 6 bytes in a packet: four for the character, then one for each colour. In
    // memory it takes 8, as getcellsize shows further down.
    EXPECT_EQ(6u, pb.getsize());
    coutcell_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(6u, pos);
    EXPECT_EQ(c, back);

    // The character is 65 and the first colour 16, which is refused, while the 14 above passes.
    // The cell and the position must both stay as they were.
    unsigned char bad[6] = {0, 0, 0, 65, 16, 0};
    packetbuf_t wrong(bad, 6);
    coutcell_t keep('k');
    pos = 0;
    EXPECT_FALSE(keep.deserialize(wrong, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(std::uint32_t('k'), keep.getch());
    // Five of the six bytes are too few, and again the position does not move.
    packetbuf_t cut(pb, 0, 5);
    EXPECT_FALSE(keep.deserialize(cut, pos));
    EXPECT_EQ(0u, pos);
}

TEST(Canvas, PagesOfTheConstructorAndOfCreate) {
    canvas_t c(25, 80);
    EXPECT_EQ(1u, c.getpagecount());
    EXPECT_EQ(25u, c.getrowcount());
    EXPECT_EQ(80u, c.getcolcount());
    c.create(25, 80);
    // create gives two pages where the constructor gives one.
    EXPECT_EQ(2u, c.getpagecount());
    // The argument is taken from the row count: 25 - 0 is 25 and 25 - 1 is 24. An argument of 26
    // is more than there are rows and gives none.
    EXPECT_EQ(25u, c.getlrow(0));
    EXPECT_EQ(24u, c.getlrow(1));
    EXPECT_EQ(canvas_t::none, c.getlrow(26));
    // Two pages of 25 times 80 cells are 4000 cells, so the last index is 3999.
    EXPECT_EQ(3999u, c.tellend());
    EXPECT_EQ(8u, canvas_t::getcellsize());
}

TEST(Canvas, CellIndexFollowsPagesRowsColumns) {
    canvas_t c(3, 4);
    c.addpages(1);
    EXPECT_EQ(ucard_t((1 * 3 + 2) * 4 + 1), c.tellcell(1, 2, 1));
    std::uint32_t row = 0, col = 0;
    // The sum above is 21. Going back, a page has 12 cells, so 21 is page 1 with 9 left over,
    // which is row 2, column 1.
    EXPECT_EQ(1u, c.tellpage(21, row, col));
    EXPECT_EQ(2u, row);
    EXPECT_EQ(1u, col);
    c.setcellat(1, 2, 1, coutcell_t('z'));
    pos_t p(0, 21);
    // With true the position moves on to the next cell after the read, here from 21 to 22.
    EXPECT_EQ(std::uint32_t('z'), c.getcellat(p, true).getch());
    EXPECT_EQ(22u, p.getascard());
    canvas_t empty;
    // An empty canvas has no rows or columns to divide by, and the answer is none.
    EXPECT_EQ(canvas_t::none, empty.tellpage(0, row, col));
}

TEST(Canvas, SameCellOpensTheRangeOnceThenChangesNothing) {
    canvas_t c(5, 10);
    std::uint32_t row = 0, col = 0;
    EXPECT_EQ(canvas_t::none, c.getlbpage(row, col));
    // With no range open yet, even an equal cell opens one, at 2 * 10 + 3 = 23. Once it is open,
    // an equal cell is passed over, and a different one at row 4, column 9 stretches it to 49.
    c.setcellat(0, 2, 3, coutcell_t());  // equal to what is there
    EXPECT_EQ(0u, c.getlbpage(row, col));
    EXPECT_EQ(2u, row);
    EXPECT_EQ(3u, col);
    c.setcellat(0, 4, 9, coutcell_t());  // equal again: the range stays
    EXPECT_EQ(23u, c.gethighest());
    c.setcellat(0, 4, 9, coutcell_t('q'));
    EXPECT_EQ(49u, c.gethighest());
    EXPECT_EQ(23u, c.getlowest());
}

TEST(Canvas, SelectingAnotherPageEmptiesTheRange) {
    canvas_t c;
    c.create(4, 4);
    c.setch('a');
    EXPECT_TRUE(c.haschanges());
    EXPECT_TRUE(c.selectpage(0));  // the same page: no change
    EXPECT_TRUE(c.haschanges());
    // The range belongs to the selected page, so a real change of page drops it. Page 2 is refused
    // below because create made pages 0 and 1 alone.
    EXPECT_TRUE(c.selectpage(1));
    std::uint32_t row = 0, col = 0;
    EXPECT_EQ(canvas_t::none, c.getlbpage(row, col));
    EXPECT_EQ(canvas_t::none, row);
    EXPECT_FALSE(c.selectpage(2));
}

TEST(Canvas, SelectCellKeepsTheOldSelectionOnFailure) {
    canvas_t c;
    c.create(5, 6);
    ASSERT_TRUE(c.selectcell(1, 2, 3));
    // Rows run from 0 to 4. The page and column asked for are valid, but they must not be taken
    // over when the row is refused.
    EXPECT_FALSE(c.selectcell(0, 5, 0));
    EXPECT_EQ(1u, c.getselpage());
    EXPECT_EQ(2u, c.getselrow());
    EXPECT_EQ(3u, c.getselcol());
    EXPECT_FALSE(c.selectrow(5));
    EXPECT_FALSE(c.selectcol(6));
    EXPECT_FALSE(canvas_t().selectrow(0));
}

TEST(Canvas, RunsWrapRowsAndLeaveTheSelection) {
    canvas_t c(3, 4);
    ASSERT_TRUE(c.selectcell(0, 0, 2));
    // The run fills columns 2 and 3 of row 0 and goes on with three cells of row 1. The selection
    // stays where the run began.
    EXPECT_EQ(5u, c.putch('x', 5));
    EXPECT_EQ(0u, c.getselrow());
    EXPECT_EQ(2u, c.getselcol());
    EXPECT_EQ("..xx", rowtext(c, 0, 0));
    EXPECT_EQ("xxx.", rowtext(c, 0, 1));
    // At the end of the last page a run stops.
    ASSERT_TRUE(c.selectcell(0, 2, 2));
    EXPECT_EQ(2u, c.putcell(coutcell_t('e'), 10));
    EXPECT_EQ("..ee", rowtext(c, 0, 2));
    ASSERT_TRUE(c.selectcell(0, 1, 0));
    // putcolor changes the colours of three cells and keeps their characters.
    EXPECT_EQ(3u, c.putcolor(rgbpair_t(2, 5), 3));
    EXPECT_EQ(std::uint32_t('x'), c.getcellat(0, 1, 0).getch());
    EXPECT_EQ(rgbpair_t(2, 5), c.getcellat(0, 1, 2).getcolor());
    EXPECT_EQ(rgbpair_t(), c.getcellat(0, 1, 3).getcolor());
}

TEST(Canvas, AlternateStylesMarkAHotKey) {
    coutcell_t const plain(rgbpair_t(7, 0), 0);
    // The character of the second style is the marker that switches between the two styles. It is
    // never written itself.
    coutcell_t const hot(rgbpair_t(14, 0), '~');
    struct {
        std::uint32_t count;
        std::uint32_t written;
        char const * row;
    } const cases[] = {{10, 3, "Yes."}, {1, 1, "Y..."}};
    for (auto const & k : cases) {
        canvas_t c(1, 4);
        EXPECT_EQ(k.written, c.putalt(plain, text("~Y~es"), hot, k.count));
        EXPECT_EQ(k.row, rowtext(c, 0, 0));
        EXPECT_EQ(rgbpair_t(14, 0), c.getcellat(0, 0, 0).getcolor());
        if (k.written > 1) {
            EXPECT_EQ(rgbpair_t(7, 0), c.getcellat(0, 0, 1).getcolor());
        }
    }
}

TEST(Canvas, RowFormsGoDownTheSelectedColumn) {
    canvas_t c(4, 3);
    ASSERT_TRUE(c.selectcol(1));
    // The text goes down column 1 from row 1, so three of its six characters fit. Unlike the runs
    // along a row, this form moves the selection, to the last row written.
    EXPECT_EQ(3u, c.puttextrow(1, coutcell_t(), text("abcdef")));
    EXPECT_EQ(3u, c.getselrow());
    EXPECT_EQ(".a.", rowtext(c, 0, 1));
    EXPECT_EQ(".c.", rowtext(c, 0, 3));
    EXPECT_EQ(2u, c.putchrow(0, 'k', 2));
    EXPECT_EQ(".k.", rowtext(c, 0, 0));
    EXPECT_EQ(1u, c.getselrow());
    coutcell_t const hot(rgbpair_t(1, 0), '&');
    // X is written in the hot style on row 2 and y in the plain one on row 3. The markers take no
    // row, so the count is 2.
    EXPECT_EQ(2u, c.putaltrow(2, coutcell_t(), text("&X&y"), hot, 5));
    EXPECT_EQ(".X.", rowtext(c, 0, 2));
    EXPECT_EQ(rgbpair_t(1, 0), c.getcellat(0, 2, 1).getcolor());
}

TEST(Canvas, LinesAndBoxesFromContainers) {
    vector_t line(1, 3, tid_coutcell);
    line.seteltat(1, coutcell_t('p'));
    line.seteltat(2, coutcell_t('q'));
    line.seteltat(3, coutcell_t('r'));
    canvas_t c(2, 4);
    // The 1 is an offset from the start of the vector, not an index: its indices begin at 1 with
    // p, and the line starts at q. The 5 asked for is cut to the two elements left.
    EXPECT_EQ(2u, c.putline(line, 1, 5));
    EXPECT_EQ("qr..", rowtext(c, 0, 0));
    matrix_t box(2, 2, tid_coutcell);
    box.seteltat(0, 0, coutcell_t('1'));
    box.seteltat(0, 1, coutcell_t('2'));
    box.seteltat(1, 0, coutcell_t('3'));
    box.seteltat(1, 1, coutcell_t('4'));
    ASSERT_TRUE(c.selectcell(0, 1, 1));
    // The box is read row by row and laid down as one run from the selection, not as a square.
    // Three cells are left on the canvas, so the 4 is dropped.
    EXPECT_EQ(3u, c.putbox(box, 0, 2, 0, 2));  // cut at the end of the canvas
    EXPECT_EQ(".123", rowtext(c, 0, 1));
}

TEST(Canvas, FillsCoverTheSelectedPage) {
    canvas_t c;
    c.create(3, 4);
    ASSERT_TRUE(c.selectpage(1));
    // The fill reaches row 1 on both pages, but the changed range covers the selected page alone.
    c.fillrows(coutcell_t('r'), 1, 1);
    EXPECT_EQ("rrrr", rowtext(c, 0, 1));
    EXPECT_EQ("rrrr", rowtext(c, 1, 1));
    EXPECT_EQ(c.tellcell(1, 1, 0), c.getlowest());
    EXPECT_EQ(c.tellcell(1, 1, 3), c.gethighest());
    c.fillcols(coutcell_t('c'), 0, 2);
    EXPECT_EQ(c.tellcell(1, 0, 0), c.getlowest());
    // Column 1 of row 2 is cell 12 + 9 = 21, past the 19 where the row fill ended, so the range
    // grows at both ends.
    EXPECT_EQ(c.tellcell(1, 2, 1), c.gethighest());
    EXPECT_EQ("ccrr", rowtext(c, 0, 1));
    c.invalidate();
    c.fillall(coutcell_t('a'));
    // After this fill the range starts at cell 0, on the page that is not selected, and runs to 12
    // + 11 = 23.
    EXPECT_EQ(0u, c.getlowest());
    EXPECT_EQ(c.tellcell(1, 2, 3), c.gethighest());
}

TEST(Canvas, FillingPagesThatHoldTheSelectedOneMarksItChanged) {
    canvas_t c;
    c.create(2, 2);
    c.addpages(1);
    ASSERT_TRUE(c.selectpage(1));
    // The last two arguments are a first page and a count, so pages 0 and 1 are filled and page 2
    // is not.
    c.fillpages(coutcell_t('f'), 0, 2);
    EXPECT_TRUE(c.haschanges());
    EXPECT_EQ(c.tellcell(1, 1, 1), c.gethighest());
    ASSERT_TRUE(c.selectpage(2));
    c.fillpages(coutcell_t('g'), 0, 2);
    // Selecting page 2 emptied the range, and a fill that leaves that page out does not open it
    // again.
    EXPECT_FALSE(c.haschanges());
    EXPECT_EQ("gg", rowtext(c, 1, 0));
    EXPECT_EQ("..", rowtext(c, 2, 0));
}

TEST(Canvas, SlicesCopyRowsAndColumns) {
    canvas_t c(3, 3);
    c.puttext(coutcell_t(), text("abcdefghi"));
    // The slice starts at row 1 and takes two rows. The last argument is a count, which is why 0
    // gives an empty canvas below.
    canvas_t const rows = c.getrowslice(0, 1, 2);
    EXPECT_EQ(1u, rows.getpagecount());
    EXPECT_EQ(2u, rows.getrowcount());
    EXPECT_EQ("def", rowtext(rows, 0, 0));
    EXPECT_EQ("ghi", rowtext(rows, 0, 1));
    canvas_t const cols = c.getcolslice(0, 1, 2);
    EXPECT_EQ(3u, cols.getrowcount());
    EXPECT_EQ("bc", rowtext(cols, 0, 0));
    EXPECT_EQ("hi", rowtext(cols, 0, 2));
    EXPECT_TRUE(c.getrowslice(0, 0, 0).isempty());
    EXPECT_TRUE(c.getcolslice(0, 0, 0).isempty());
}

TEST(Canvas, ShapeChangesBringTheSelectionInside) {
    canvas_t c(4, 5);
    ASSERT_TRUE(c.selectcell(0, 3, 4));
    c.droprows(2);
    // Rows 0 and 1 remain, so the selected row 3 comes back to the last one. In the same way
    // removing three of five columns leaves 0 and 1, and the selected column becomes 1.
    EXPECT_EQ(1u, c.getselrow());
    c.removecols(1, 3);
    EXPECT_EQ(1u, c.getselcol());
    c.droppages(1);
    // With the last page gone nothing can be selected, and the page reads as none.
    EXPECT_EQ(canvas_t::none, c.getselpage());
}

TEST(Canvas, CopiesCompareByTheirCells) {
    canvas_t a(2, 2);
    canvas_t b(a);
    EXPECT_EQ(a, b);
    b.setch('x');
    EXPECT_NE(a, b);
    // The copy has its own cells, so writing to b does not show in a.
    EXPECT_EQ(std::uint32_t(0), a.getcell().getch());
}
