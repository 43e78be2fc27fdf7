// The buffered file: opening with modes, copies sharing one terminal, the
// cursor's window as reads and writes pass through it or bypass it,
// positions, flushing and cursors dropped with pending bytes, records of
// 1 and 2 bytes, capacity, the block-transfer loop and its time-outs (on
// pipes opened blocking among them), and failing system calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "adt/files/adtfil.h"
#include "faultkit.h"
#include "filekit.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "posix/osbody.h"
#include "support/fskit.h"
#include "termkit.h"

namespace {

using kvn::buffer_t;
using kvn::filer_t;
using kvn::finger_t;
using kvn::ucard_t;
using kvntest::rw;

class FilerTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name = "f.bin") const { return dir.path() + "/" + name; }
    // A buffered file over a new file holding bytes, opened read-write.
    filer_t openwith(std::string const & bytes, std::uint32_t recsz = 1, bool buffered = true,
                     std::string const & name = "f.bin") {
        kvntest::putfile(path(name), bytes);
        filer_t f(kvntest::makepath(path(name)), recsz, buffered);
        EXPECT_TRUE(f.open(rw, 0));
        return f;
    }
    static std::string text(buffer_t const & b, ucard_t n) {
        return std::string(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    kvntest::tempdir_t dir;
};

TEST_F(FilerTest, OpeningAgainAnswersWhetherTheModesAgree) {
    filer_t f = openwith("abc");
    EXPECT_TRUE(f.open(rw, 0));
    EXPECT_FALSE(f.open(kvn::acc_read, 0));
    EXPECT_TRUE(f.isopened());
    EXPECT_TRUE(f.hasparams(rw, 0));
    EXPECT_FALSE(f.setioflags(filer_t::iof_commit, true));
    EXPECT_FALSE(f.setterminal(kvn::terminal_p()));
    filer_t none;
    EXPECT_FALSE(none.open(rw, 0));
    EXPECT_EQ(filer_t::none, none.getrecsz());
    EXPECT_TRUE(none.istext());
    EXPECT_TRUE(none.isflat());
    EXPECT_EQ(nullptr, none.getterminal(true));
    EXPECT_RAISES(kvn::err_nilread, none.getterminal(false));
    EXPECT_RAISES(kvn::err_notopen, none.chkhasterminal());
}

TEST_F(FilerTest, ReadsPassThroughOrBypassTheWindow) {
    filer_t f = openwith("0123456789");
    finger_t c(4, true, true);
    buffer_t b;
    ucard_t n = 3;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("012", text(b, n));
    // The read went straight to the file and the window now holds 3 to 6.
    EXPECT_EQ(3u, c.getfpos());
    EXPECT_EQ(4u, c.getcount());
    EXPECT_EQ('3', c.peek(0));
    n = 3;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("345", text(b, n));
    EXPECT_EQ(3u, c.getbpos());
    n = 3;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("678", text(b, n));
    EXPECT_EQ(9u, c.getfpos());
    EXPECT_EQ(1u, c.getcount());
    EXPECT_EQ('9', c.peek(0));
    n = 5;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ(1u, n);
    n = 5;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ(0u, n);
    EXPECT_TRUE(f.ateof(c));
}

TEST_F(FilerTest, SeeksInsideAndOutsideTheWindow) {
    filer_t f = openwith("0123456789");
    finger_t c(4, true, true);
    ASSERT_TRUE(f.fseek(c, 3));
    EXPECT_FALSE(f.seek(c, -5));
    EXPECT_EQ(3u, c.getpos());
    ASSERT_TRUE(f.seek(c, 2));
    EXPECT_EQ(5u, c.getpos());
    ASSERT_TRUE(f.seek(c, -1));
    EXPECT_EQ(4u, c.getpos());
    EXPECT_EQ(3u, c.getfpos());
    ASSERT_TRUE(f.rseek(c, 2));
    EXPECT_EQ(8u, c.getpos());
    ASSERT_TRUE(f.roll(c));
    EXPECT_TRUE(f.ateof(c));
    ASSERT_TRUE(f.rewind(c));
    EXPECT_TRUE(f.atbof(c));
    EXPECT_TRUE(f.seek(c, 0));
    filer_t closed;
    EXPECT_FALSE(closed.seek(c, 0));
    EXPECT_FALSE(closed.atbof(c));
}

TEST_F(FilerTest, WritesLandInTheWindowUntilFlushed) {
    filer_t f = openwith("0123456789");
    finger_t c(8, true, true);
    ASSERT_TRUE(f.fseek(c, 2));
    buffer_t ab("ab", 2);
    ucard_t n = 1;
    ASSERT_TRUE(f.writebuf(c, ab, n));
    EXPECT_EQ(1u, n);
    EXPECT_TRUE(c.isdirty());
    EXPECT_EQ("0123456789", kvntest::getfile(path()));
    EXPECT_FALSE(c.setwrite(false));
    ASSERT_TRUE(f.flush(c, true));
    EXPECT_FALSE(c.isdirty());
    EXPECT_EQ("01a3456789", kvntest::getfile(path()));
    EXPECT_TRUE(c.setwrite(false));
    EXPECT_EQ(3u, c.getfpos());
    n = 1;
    EXPECT_FALSE(f.writebuf(c, ab, n));
}

TEST_F(FilerTest, WritebufTakesWholeRecordsOnly) {
    filer_t f = openwith("", 4);
    finger_t c(16, true, true);
    buffer_t six(6), eight(8);
    ucard_t n = 1;
    EXPECT_RAISES(kvn::err_reclen, f.writebuf(c, six, n));
    n = 5;
    ASSERT_TRUE(f.writebuf(c, eight, n));
    EXPECT_EQ(2u, n);
    n = 0;
    EXPECT_TRUE(f.writebuf(c, eight, n));
    EXPECT_EQ(8u, c.getpos());
}

TEST_F(FilerTest, LargeWritesBypassTheWindow) {
    filer_t f = openwith("");
    finger_t c(4, true, true);
    buffer_t big("abcdefghij", 10);
    ucard_t n = 10;
    ASSERT_TRUE(f.writeblk(c, big, n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ("abcdefghij", kvntest::getfile(path()));
    EXPECT_EQ(10u, c.getpos());
    EXPECT_FALSE(c.isdirty());
}

TEST_F(FilerTest, WindowOfTwoByteRecordsIsEnlargedToWholeRecords) {
    filer_t f = openwith("aabbccddee", 2);
    finger_t c(5, true, true);
    ASSERT_TRUE(f.fseek(c, 1));
    EXPECT_EQ(6u, c.getwindow());
    EXPECT_EQ(6u, c.getcount());
    ucard_t records = 0;
    ASSERT_TRUE(f.getcapacity(records));
    EXPECT_EQ(5u, records);
    buffer_t b;
    ucard_t n = 2;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("bbcc", text(b, 4));
}

TEST_F(FilerTest, CapacityOfClosedAndEmptyFiles) {
    filer_t closed(kvntest::makepath(path()), 1, true);
    ucard_t n = 7;
    EXPECT_FALSE(closed.getcapacity(n));
    EXPECT_FALSE(closed.isempty());
    EXPECT_FALSE(closed.isnotempty());
    filer_t f = openwith("");
    ASSERT_TRUE(f.getcapacity(n));
    EXPECT_EQ(0u, n);
    EXPECT_TRUE(f.isempty());
    ASSERT_TRUE(f.setcapacity(12, false));
    EXPECT_TRUE(f.isnotempty());
    filer_t odd = openwith("abc", 2, true, "odd.bin");
    EXPECT_RAISES(kvn::err_reclen, odd.getcapacity(n));
}

TEST_F(FilerTest, CloseWithTrashFlagDeletesTheFile) {
    kvntest::putfile(path(), "x");
    filer_t f(kvntest::makepath(path()), 1, true);
    ASSERT_TRUE(f.setioflags(filer_t::iof_trash | 0x70000, true));
    EXPECT_EQ(std::uint32_t(filer_t::iof_trash), f.getflags());
    ASSERT_TRUE(f.open(rw, 0));
    ASSERT_TRUE(f.close());
    EXPECT_FALSE(f.isopened());
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(FilerTest, DestroyingOneCopyKeepsTheFileOpenForTheOthers) {
    filer_t f = openwith("abc");
    {
        filer_t copy(f);
        EXPECT_TRUE(copy.isopened());
        filer_t assigned;
        assigned = f;
        EXPECT_TRUE(assigned.isopened());
    }
    EXPECT_TRUE(f.isopened());
    finger_t c(4, true, true);
    buffer_t b;
    ucard_t n = 3;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("abc", text(b, n));
    // An explicit close closes the file for every copy.
    filer_t other(f);
    ASSERT_TRUE(f.close());
    EXPECT_FALSE(other.isopened());
    EXPECT_TRUE(other.close());
    // A copy that hands off leaves the file open.
    ASSERT_TRUE(f.open(rw, 0));
    filer_t third(f);
    ASSERT_TRUE(third.handsoff());
    EXPECT_FALSE(third.isopened());
    EXPECT_TRUE(f.isopened());
}

TEST_F(FilerTest, LastCopyDestroyedClosesTheFile) {
    kvntest::putfile(path(), "abc");
    kvn::terminal_p t = kvntest::makepath(path());
    {
        filer_t f(t, 1, true);
        ASSERT_TRUE(f.open(rw, 0));
        filer_t g(f);
    }
    EXPECT_FALSE(t->isopened());
}

TEST_F(FilerTest, ADroppedCursorWritesBackItsPendingBytes) {
    filer_t f = openwith("0123456789");
    {
        finger_t c(8, true, true);
        ASSERT_TRUE(f.fseek(c, 4));
        buffer_t xy("xy", 2);
        ucard_t n = 2;
        ASSERT_TRUE(f.writebuf(c, xy, n));
        // A copy is clean: it never writes the same bytes again.
        finger_t copy(c);
        EXPECT_FALSE(copy.isdirty());
    }
    EXPECT_EQ("0123xy6789", kvntest::getfile(path()));
    // Pending bytes of a file closed meanwhile go nowhere.
    {
        finger_t c(8, true, true);
        buffer_t q("q", 1);
        ucard_t n = 1;
        ASSERT_TRUE(f.writebuf(c, q, n));
        ASSERT_TRUE(f.close());
        ASSERT_TRUE(f.open(rw, 0));
    }
    EXPECT_EQ("0123xy6789", kvntest::getfile(path()));
}

TEST_F(FilerTest, TruncateFlushesAndCutsAtTheCursor) {
    filer_t f = openwith("0123456789");
    finger_t c(4, true, true);
    ASSERT_TRUE(f.fseek(c, 2));
    buffer_t z("Z", 1);
    ucard_t n = 1;
    ASSERT_TRUE(f.writebuf(c, z, n));
    ASSERT_TRUE(f.truncate(c));
    EXPECT_EQ("01Z", kvntest::getfile(path()));
    ASSERT_TRUE(f.clean());
    EXPECT_TRUE(f.isempty());
}

TEST_F(FilerTest, FreshenAndAdvanceMoveTheWindow) {
    filer_t f = openwith("0123456789");
    finger_t c(4, true, true);
    ASSERT_TRUE(f.fseek(c, 1));
    ASSERT_TRUE(f.seek(c, 2));
    c.poke(0, 'Q');
    ASSERT_TRUE(f.freshen(c));
    EXPECT_EQ('1', c.peek(0));
    ASSERT_TRUE(f.advance(c));
    EXPECT_EQ(5u, c.getfpos());
    EXPECT_EQ('5', c.peek(0));
}

TEST_F(FilerTest, UnbufferedFilesMoveEveryTransferDirectly) {
    filer_t f = openwith("abcdef", 1, false);
    EXPECT_TRUE(f.isunbufd());
    finger_t c(4, true, true);
    buffer_t b;
    ucard_t n = 2;
    ASSERT_TRUE(f.readbuf(c, b, n));
    EXPECT_EQ("ab", text(b, n));
    EXPECT_EQ(0u, c.getcount());
    buffer_t x("X", 1);
    n = 1;
    ASSERT_TRUE(f.writebuf(c, x, n));
    EXPECT_EQ("abXdef", kvntest::getfile(path()));
    EXPECT_EQ(3u, c.getpos());
}

TEST_F(FilerTest, LocksFlushThenLockTheRecordsAtTheCursor) {
    filer_t f = openwith("0123456789");
    filer_t g = openwith("", 1, true, "g.bin");
    finger_t c(4, true, true);
    std::uint32_t mode = 1;
    EXPECT_TRUE(f.lock(c, 4, mode, false));
    EXPECT_EQ(3u, mode);
    std::uint32_t keep = 0;
    EXPECT_TRUE(f.unlock(c, 4, keep, true));
    filer_t closed;
    EXPECT_FALSE(closed.unlock(c, 4, keep, true));
}

TEST_F(FilerTest, BlockReadWaitsWithTheTimeThatIsLeft) {
    kvntest::script_t * s = nullptr;
    filer_t f(kvntest::makescripted(s), 1, true);
    f.setlooptimeouts(40, 80);
    s->reads = {std::string(40, 'x')};
    ASSERT_TRUE(f.open(kvn::acc_read, 0));
    finger_t c(0, true, false);
    buffer_t b;
    ucard_t n = 100;
    EXPECT_FALSE(f.readblk(c, b, n));
    EXPECT_EQ(100u, n);
    // After the 40 bytes, the terminal answered 0: the loop waited the
    // later time-out out, never asking again at once.
    ASSERT_FALSE(s->waits.empty());
    EXPECT_GT(s->waits.front(), 40.0);
    EXPECT_LE(s->waits.front(), 80.0);
    EXPECT_LE(s->nreads, 1u + s->waits.size());
    // A terminal that never delivers a byte is given the first time-out.
    s->waits.clear();
    n = 10;
    EXPECT_FALSE(f.readblk(c, b, n));
    ASSERT_FALSE(s->waits.empty());
    EXPECT_LE(s->waits.front(), 40.0);
}

TEST_F(FilerTest, BlockWritesRetryShortWrites) {
    kvntest::script_t * s = nullptr;
    filer_t f(kvntest::makescripted(s), 1, true);
    s->writecap = 3;
    s->direct = true;
    ASSERT_TRUE(f.open(kvn::acc_write, 0));
    EXPECT_TRUE(f.isunbufd());
    finger_t c(8, false, true);
    buffer_t b("abcdefgh", 8);
    ucard_t n = 8;
    ASSERT_TRUE(f.writeblk(c, b, n));
    EXPECT_EQ("abcdefgh", s->written);
    EXPECT_EQ(3u, s->nwrites);
    s->failwrite = s->nwrites;
    n = 8;
    EXPECT_FALSE(f.writeblk(c, b, n));
}

TEST_F(FilerTest, FailingWritesFailTheFlushAndKeepTheCursorDirty) {
    filer_t f = openwith("0123");
    finger_t c(8, true, true);
    buffer_t z("Z", 1);
    ucard_t n = 1;
    ASSERT_TRUE(f.writebuf(c, z, n));
    {
        kvntest::syscallfault_t fault("write", EIO);
        EXPECT_FALSE(f.flush(c, false));
        EXPECT_TRUE(c.isdirty());
    }
    {
        kvntest::syscallfault_t fault("fsync", EIO);
        EXPECT_FALSE(f.flush(c, true));
    }
    EXPECT_TRUE(f.flush(c, false));
    EXPECT_EQ("Z123", kvntest::getfile(path()));
    {
        kvntest::syscallfault_t fault("read", EIO);
        buffer_t b;
        n = 4;
        EXPECT_FALSE(f.readblk(c, b, n));
        EXPECT_EQ(4u, n);
    }
    {
        kvntest::syscallfault_t fault("lseek", EIO);
        EXPECT_FALSE(f.fseek(c, 3));
        EXPECT_EQ(1u, c.getpos());
    }
}

TEST_F(FilerTest, OpenFailsWhenTheSystemRefuses) {
    kvntest::putfile(path(), "x");
    filer_t f(kvntest::makepath(path()), 1, true);
    {
        kvntest::syscallfault_t fault("open", EACCES);
        EXPECT_FALSE(f.open(rw, 0));
        EXPECT_FALSE(f.isopened());
    }
    EXPECT_TRUE(f.open(rw, 0));
}

// ---- block transfers on a pipe opened blocking ---------------------------------------

// A pipe whose far end the test holds (non-blocking), and a buffered file on
// a new, blocking opening of its near end, as a standard stream or a named
// pipe would be: a read or a write there waits until the far end acts.
class PipeFiler : public testing::Test {
protected:
    static constexpr std::uint64_t firstms = 200;
    static constexpr std::uint64_t laterms = 600;
    // Longer than any honest transfer of these tests takes; one still under
    // way then ignored its time-out.
    static constexpr double boundms = 8000;

    void SetUp() override { ASSERT_TRUE(kvn::os::pipemake(readfd_, writefd_)); }
    void TearDown() override {
        kvn::os::fileclose(readfd_);
        kvn::os::fileclose(writefd_);
    }

    // The file on the pipe's read end (read) or write end, opened.
    filer_t open(bool read) {
        std::string const end = "/proc/self/fd/" + std::to_string(read ? readfd_ : writefd_);
        filer_t f(kvntest::makepath(end), 1, true);
        f.setlooptimeouts(firstms, laterms);
        EXPECT_TRUE(f.open(read ? kvn::acc_read : kvn::acc_write, 0));
        return f;
    }
    void put(std::string const & bytes) {
        ASSERT_EQ(std::int64_t(bytes.size()), kvn::os::pipewrite(writefd_, bytes.data(), bytes.size()));
    }
    // Everything the pipe holds now.
    std::string drain() {
        std::string got;
        char chunk[65536];
        for (std::int64_t n; (n = kvn::os::piperead(readfd_, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
        return got;
    }

    // Runs op on a thread of its own and answers the milliseconds it took.
    // One still under way after boundms is set free by release (the far end
    // acts at last) and fails the test: a transfer that ignores its time-out
    // fails instead of hanging the test.
    double bounded(std::function<void()> const & op, std::function<void()> const & release) {
        std::atomic<bool> done{false};
        double took = 0;
        kvntest::threadrun_t run([&] {
            auto const start = std::chrono::steady_clock::now();
            op();
            took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            done = true;
        });
        EXPECT_TRUE(run.start());
        auto const until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(boundms);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            ADD_FAILURE() << "the transfer was still under way after " << boundms << " ms";
            while (!done) {
                release();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        run.join();
        return took;
    }

    std::int32_t readfd_ = -1;
    std::int32_t writefd_ = -1;
};

// A block read ends at its time-out whether nothing comes (the first) or
// only part (the later, counted from the part), with the count as asked;
// the part is taken from the pipe all the same.
TEST_F(PipeFiler, BlockReadsKeepTheirTimeOuts) {
    struct row_t {
        char const * name;
        std::string sent;     // in the pipe before the read
        std::uint64_t limit;  // the time-out that ends it
    } const rows[] = {
        {"nothing", "", firstms},
        {"forty of a hundred", std::string(40, 'x'), laterms},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.name);
        filer_t f = open(true);
        put(row.sent);
        finger_t c(0, true, false);
        buffer_t b;
        ucard_t n = 100;
        bool ok = true;
        double const took = bounded([&] { ok = f.readblk(c, b, n); }, [&] { put(std::string(100, 'y')); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(100u, n);
        EXPECT_GE(took, double(row.limit) - 20);
        EXPECT_EQ("", drain());
    }
}

// A block write into a pipe nobody reads fills it and ends at the later
// time-out; with a reader, a write and a read far bigger than the pipe
// arrive whole and in order.
TEST_F(PipeFiler, BlockWritesKeepTheirTimeOutAndMoveEverythingWhenRead) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 23 + i / 65536 % 3);
    buffer_t const from(big.data(), std::uint32_t(big.size()));
    {
        filer_t f = open(false);
        finger_t c(0, false, true);
        ucard_t n = big.size();
        bool ok = true;
        std::string filled;
        double const took = bounded([&] { ok = f.writeblk(c, from, n); }, [&] { filled += drain(); });
        EXPECT_FALSE(ok);
        EXPECT_GE(took, double(laterms) - 20);
        filled += drain();
        EXPECT_FALSE(filled.empty());
        EXPECT_EQ(big.substr(0, filled.size()), filled);
    }
    {
        filer_t f = open(false);
        finger_t c(0, false, true);
        ucard_t n = big.size();
        bool ok = false;
        std::string got;
        kvntest::threadrun_t reader([&] {
            while (got.size() < big.size() && kvn::os::pipewaitread(readfd_, 5000000000u)) got += drain();
        });
        ASSERT_TRUE(reader.start());
        bounded([&] { ok = f.writeblk(c, from, n); }, [&] { drain(); });
        reader.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(big.size(), n);
        EXPECT_TRUE(got == big);
    }
    {
        filer_t f = open(true);
        finger_t c(0, true, false);
        buffer_t b;
        ucard_t n = big.size();
        bool ok = false;
        kvntest::threadrun_t writer([&] {
            std::size_t at = 0;
            while (at < big.size()) {
                std::int64_t const put = kvn::os::pipewrite(writefd_, big.data() + at, big.size() - at);
                if (put < 0) return;
                at += std::size_t(put);
                if (put == 0 && !kvn::os::termwait(writefd_, true, 5000000000u)) return;
            }
        });
        ASSERT_TRUE(writer.start());
        bounded([&] { ok = f.readblk(c, b, n); }, [&] { put(std::string(100, 'y')); });
        writer.join();
        EXPECT_TRUE(ok);
        ASSERT_EQ(big.size(), n);
        EXPECT_TRUE(std::string(static_cast<char const *>(b.gethdl()), std::size_t(n)) == big);
    }
}

// A wait on the pipe that the system refuses ends the transfer there, as a
// failure, even with the bytes waiting; it is not asked again.
TEST_F(PipeFiler, AWaitTheSystemRefusesEndsTheBlockTransfer) {
    filer_t f = open(true);
    put(std::string(100, 'x'));
    finger_t c(0, true, false);
    buffer_t b;
    ucard_t n = 100;
    {
        kvntest::syscallfault_t const refuse("ppoll", EBADF);
        EXPECT_FALSE(f.readblk(c, b, n));
        EXPECT_EQ(1u, refuse.calls());
    }
    EXPECT_EQ(100u, n);
    EXPECT_TRUE(f.readblk(c, b, n));
}

TEST(Finger, FlagsAndCopies) {
    finger_t f(4, true, false);
    EXPECT_TRUE(f.isreadable());
    EXPECT_FALSE(f.iswritable());
    EXPECT_EQ(4u, f.getbufsize());
    EXPECT_TRUE(f.setreadwrite(false, true));
    EXPECT_EQ(0u, f.getcount());
    finger_t w(buffer_t("abcd", 4), true, true);
    EXPECT_EQ('c', w.peek(2));
    EXPECT_RAISES(kvn::err_index, w.peek(4));
    EXPECT_TRUE(finger_t::compare(w, finger_t(buffer_t("abce", 4), true, true)).lt());
}

}  // namespace
