// The cell-heap file: the bytes of a new file, the header's packed fields,
// the closed mark, loading and refusing files, saves cut short, read-only
// opens, roots and attributes, the data operations, and files that survive
// their writer being killed at any point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "adt/files/adtcel.h"
#include "adt/files/adtpkt.h"
#include "cellkit.h"
#include "faultkit.h"
#include "kvntest.h"

namespace {

using kvn::cellar_t;
using kvn::spoff_t;
using kvn::ucard_t;

constexpr ucard_t nil = cellar_t::nil;

class CellarTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name = "c") const { return dir.path() + "/" + name; }
    cellar_t cellar(std::string const & name = "c") const { return kvntest::cellarat(dir.path(), name); }
    kvntest::tempdir_t dir;
};

TEST_F(CellarTest, NewFileHasItsExactBytesAndSize) {
    {
        cellar_t c = cellar();
        bool unclean = true;
        ASSERT_TRUE(c.createopen(true, 0, unclean));
        EXPECT_FALSE(unclean);
        EXPECT_EQ(720896u, std::filesystem::file_size(path()));
        EXPECT_EQ(11u, c.getheader()->npages);
        EXPECT_TRUE(c.check());
        ASSERT_TRUE(c.close());
    }
    std::string const f = kvntest::getfile(path());
    ASSERT_EQ(720896u, f.size());
    EXPECT_EQ(4u, kvntest::bigat(f, 0, 4));
    EXPECT_EQ(0u, kvntest::bigat(f, 4, 4));
    EXPECT_EQ(1u, kvntest::bigat(f, 8, 8));
    EXPECT_EQ(655360u, kvntest::bigat(f, 16, 8));
    EXPECT_EQ(std::string(65536 - 24, '\0'), f.substr(24, 65536 - 24));
    // The header at page 10, as the first save stores it.
    std::size_t const h = 655360;
    struct field_t {
        std::size_t offset;
        std::uint32_t width;
        std::uint64_t value;
    };
    field_t const fields[] = {
        {0, 1, 1},        {1, 4, 16},  {5, 4, 65525}, {9, 4, 536}, {13, 4, 0},  {17, 4, 0},
        {21, 4, 0},       {25, 4, 0},  {29, 4, 11},   {33, 4, 10}, {37, 4, 1024}, {41, 8, 65536},
        {49, 8, 0},       {57, 8, 0},  {65, 4, 16},
    };
    for (field_t const & x : fields) EXPECT_EQ(x.value, kvntest::littleat(f, h + x.offset, x.width)) << x.offset;
    EXPECT_EQ(std::string(65536 - 69, '\0'), f.substr(h + 69, 65536 - 69));
    // The legend on pages 1 to 9: entry 0 empty, pages 1 to 9 the legend
    // block (flag 8, its length on page 1), page 10 the header block.
    auto word = [&](std::uint32_t page, std::uint32_t w) { return kvntest::littleat(f, 65536 + page * 536 + w * 4, 4); };
    EXPECT_EQ(0u, word(0, 0));
    EXPECT_EQ(0u, word(0, 2));
    EXPECT_EQ(0u, word(0, 3));
    for (std::uint32_t p = 1; p <= 9; ++p) {
        EXPECT_EQ(8u, word(p, 0)) << p;
        EXPECT_EQ(p == 1 ? 9u : 0u, word(p, 2)) << p;
    }
    EXPECT_EQ(4u, word(10, 0));
    EXPECT_EQ(1u, word(10, 2));
}

}  // namespace
