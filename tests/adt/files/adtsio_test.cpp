// Standard input and output: the streams chosen by class, opening on demand,
// tracing to standard error, buffered output reaching standard output when
// the window fills, at a flush or at the end, and diversion to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adt/files/adtsio.h"
#include "adt/system/adttok.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::stdio_t;

// While it lives, the standard descriptor which (1 output, 2 error) goes to
// a file of the test's folder; the descriptor the process had comes back at
// its end.
class divert_t {
public:
    divert_t(std::uint32_t which, std::string path) : which_(which), path_(std::move(path)) {
        std::fflush(nullptr);
        std::uint32_t knob = kvn::tok_file;
        saved_ = kvn::os::tokduplicate(nullptr, kvn::token_t::fromfd(std::int32_t(which)), knob);
        std::int32_t const fd = kvn::os::termopen(path_, false, true, kvn::os::tc_always);
        ok_ = saved_ != nullptr && fd >= 0 && kvn::os::termcapture(fd, which);
        if (fd >= 0) kvn::os::tokrelease(nullptr, kvn::token_t::fromfd(fd), kvn::tok_file);
    }
    ~divert_t() {
        std::fflush(nullptr);
        if (saved_ == nullptr) return;
        kvn::os::termcapture(kvn::token_t::tofd(saved_), which_);
        kvn::os::tokrelease(nullptr, saved_, kvn::tok_file);
    }
    divert_t(divert_t const &) = delete;
    divert_t & operator=(divert_t const &) = delete;
    bool ok() const { return ok_; }
    std::string text() const { return kvntest::getfile(path_); }

private:
    std::uint32_t which_;
    std::string path_;
    void const * saved_ = nullptr;
    bool ok_ = false;
};

class StdioTest : public testing::Test {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    kvntest::tempdir_t dir;
};

TEST(Stdio, OnlyTheThreeClassesNameAStream) {
    stdio_t io(1, false);
    EXPECT_RAISES(kvn::err_range, io.isdiverted(kvn::ioclass_t(3)));
    EXPECT_RAISES(kvn::err_range, io.flush(kvn::ioclass_t(0)));
    EXPECT_RAISES(kvn::err_range, io.seek(kvn::ioclass_t(8), 1));
}

TEST(Stdio, AnUnopenedObjectReadsNothingUntilACopyOpensIt) {
    stdio_t io(1, false);
    std::uint32_t ch = 0;
    EXPECT_FALSE(io.readch(ch));
    EXPECT_FALSE(io.writech('x'));
    stdio_t copy(io);
    EXPECT_TRUE(copy.flush(kvn::ioc_output));
}

TEST_F(StdioTest, TracelnWritesTheLineToStandardError) {
    divert_t err(2, path("err"));
    ASSERT_TRUE(err.ok());
    {
        stdio_t io;
        EXPECT_TRUE(io.isdiverted(kvn::ioc_error));
        EXPECT_EQ(6u, io.traceln(kvntest::u8text("trace\nrest"), 10));
        EXPECT_TRUE(io.tracech('!'));
        EXPECT_EQ(2u, io.tracestr(kvntest::u8text("abc"), 2));
    }
    EXPECT_EQ("trace\n!ab", err.text());
}

TEST_F(StdioTest, BufferedOutputReachesStandardOutput) {
    divert_t out(1, path("out"));
    ASSERT_TRUE(out.ok());
    {
        stdio_t io(0, 8, 0, 1);
        EXPECT_TRUE(io.isdiverted(kvn::ioc_output));
        EXPECT_EQ(4u, io.writestr(kvntest::u8text("abcd"), 4));
        EXPECT_EQ("", out.text());
        EXPECT_TRUE(io.flush(kvn::ioc_output));
        EXPECT_EQ("abcd", out.text());
        // The window keeps its place after a flush: the character that
        // no longer fits sends the window out, and goes after it.
        EXPECT_EQ(6u, io.writestrnch(kvntest::u8text("efghi"), '\n'));
        EXPECT_EQ("abcdefghi", out.text());
        EXPECT_EQ(2u, io.writeln(kvntest::u8text("z\n"), 10));
    }
    EXPECT_EQ("abcdefghi\nz\n", out.text());
}

}  // namespace
