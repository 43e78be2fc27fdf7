// Temporary and unique files: made new and private in the library's folder
// for temporary files, named by the time, one character longer for each
// name already taken, within a time budget.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adt/files/adtfil.h"
#include "adt/files/adtfsy.h"
#include "faultkit.h"
#include "fskit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::file_t;
using kvn::filer_t;

// Points the system's temporary folder at the test's own for its length.
class TempfileTest : public kvntest::faulttest_t {
protected:
    void SetUp() override {
        had = kvn::os::envget("TMPDIR", saved);
        ASSERT_TRUE(kvn::os::envset("TMPDIR", dir.path()));
    }
    void TearDown() override {
        if (had)
            kvn::os::envset("TMPDIR", saved);
        else
            kvn::os::envunset("TMPDIR");
        faulttest_t::TearDown();
    }
    static std::string fullname(file_t const & f) {
        std::string name;
        EXPECT_TRUE(kvn::diskfs_t::getosname(f, name));
        return name;
    }
    kvntest::tempdir_t dir;
    std::string saved;
    bool had = false;
};

TEST_F(TempfileTest, TemporaryFilesArePrivateAndNamedByTheTime) {
    filer_t f;
    file_t file;
    ASSERT_TRUE(f.createtempfile(5000, kvntest::u8text("up"), file));
    EXPECT_TRUE(f.isopened());
    EXPECT_TRUE(file.inspect(kvn::iat_temporary));
    std::string const name = fullname(file);
    EXPECT_EQ(0u, name.find(dir.path() + "/kvntk"));
    std::string const leaf = std::filesystem::path(name).filename().string();
    EXPECT_EQ(0u, leaf.find("up"));
    EXPECT_GE(leaf.size(), 2u + 15u);
    for (std::size_t i = 2; i < leaf.size(); ++i) EXPECT_TRUE(leaf[i] >= '0' && leaf[i] <= '9') << leaf;
    auto const perms = std::filesystem::status(name).permissions();
    EXPECT_EQ(std::filesystem::perms::none,
              perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all));
    ASSERT_TRUE(f.close());
}

TEST_F(TempfileTest, ATakenNameGrowsByOneCharacter) {
    filer_t a, b;
    file_t fa, fb;
    ASSERT_TRUE(a.createtempfile(5000, kvntest::u8text("q"), fa));
    ASSERT_TRUE(b.createtempfile(5000, kvntest::u8text("q"), fb));
    EXPECT_NE(fullname(fa), fullname(fb));
    // The first candidate taken: the next appends the candidate's first
    // character, the one after that its second.
    // The opens made before the file's own: the folders' checks.
    std::uint32_t before = 0;
    {
        filer_t probe;
        kvntest::syscallfault_t count("open", EEXIST, 0);
        ASSERT_TRUE(probe.createtempfile(5000, kvntest::u8text("p")));
        before = count.calls() - 1;
    }
    filer_t c;
    file_t fc;
    {
        kvntest::syscallfault_t fault("open", EEXIST, 2, before);
        ASSERT_TRUE(c.createtempfile(5000, kvntest::u8text("q"), fc));
    }
    std::string const leaf = std::filesystem::path(fullname(fc)).filename().string();
    ASSERT_GE(leaf.size(), 4u) << leaf;
    EXPECT_EQ('q', leaf[0]);
    EXPECT_EQ('q', leaf[leaf.size() - 2]);
    EXPECT_EQ(leaf[1], leaf.back());
    for (std::size_t i = 1; i + 2 < leaf.size(); ++i) EXPECT_TRUE(leaf[i] >= '0' && leaf[i] <= '9') << leaf;
}

TEST_F(TempfileTest, WithoutBudgetATakenNameFails) {
    filer_t f;
    {
        kvntest::syscallfault_t fault("open", EEXIST);
        EXPECT_FALSE(f.createtempfile(0, kvntest::u8text("z")));
    }
    EXPECT_FALSE(f.hasterminal());
    EXPECT_FALSE(f.isopened());
}

TEST_F(TempfileTest, APrefixWithASeparatorIsRefused) {
    filer_t f;
    EXPECT_FALSE(f.createtempfile(100, kvntest::u8text("../x")));
    EXPECT_FALSE(f.createtempfile(100, kvntest::u8text("a/b")));
}

TEST_F(TempfileTest, TrashFlagDeletesTheFileAtClose) {
    filer_t f;
    ASSERT_TRUE(f.setioflags(filer_t::iof_trash, true));
    file_t file;
    ASSERT_TRUE(f.createtempfile(file));
    std::string const name = fullname(file);
    EXPECT_TRUE(std::filesystem::exists(name));
    ASSERT_TRUE(f.close());
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(TempfileTest, UniqueFilesInAFolderOfTheirOwn) {
    filer_t f;
    file_t file(kvn::path_t(kvntest::u8text(dir.path() + "/u/v"), true), kvntest::u8text("ignored"));
    ASSERT_TRUE(f.createuniqfile(1000, kvntest::u8text("x"), file));
    EXPECT_EQ(0u, fullname(file).find(dir.path() + "/u/v/x"));
    EXPECT_FALSE(f.createuniqfile(1000, kvntest::u8text("x"), file));
}

}  // namespace
