// Shared-memory segments, the shared atom and file mappings: sizes and
// headers, attachments counted across processes, the access lock held by
// another process or left by one that ended, names and headers from outside,
// bounded copies, and mapped files.
#include "adt/files/adtshm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "adt/files/adtdfs.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "shmkit.h"
#include "support/fskit.h"

using namespace kvn;
using shmkit::freshname;

namespace {

using kvntest::utf8text;

// Writes bytes as the whole object of segment name, as another program of
// the user could.
bool plantobject(string_t const & name, void const * bytes, std::size_t n) {
    std::string osname;
    if (!shmem_t::getosname(name, osname)) return false;
    bool created = false;
    int const fd = os::shmopen(osname, true, n, created);
    if (fd < 0) return false;
    void * p = os::fdmap(fd, 0, n, true, true);
    bool const ok = p != nullptr;
    if (ok) std::memcpy(p, bytes, n);
    if (ok) os::fdunmap(p, n);
    os::fileclose(fd);
    // True only if this call made the object, so bytes left over from an earlier run fail the test
    // at once instead of being taken for the planted ones. The object outlives the unmapping and
    // the close, and the test that plants it must call removeobject.
    return ok && created;
}

// Opens without the create flag, so asking never brings the object into being. A name that
// getosname refuses also counts as absent.
bool objectexists(string_t const & name) {
    std::string osname;
    bool created = false;
    if (!shmem_t::getosname(name, osname)) return false;
    int const fd = os::shmopen(osname, false, 0, created);
    if (fd < 0) return false;
    os::fileclose(fd);
    return true;
}

void removeobject(string_t const & name) {
    std::string osname;
    if (shmem_t::getosname(name, osname)) os::shmunlink(osname);
}

}  // namespace

TEST(Shmem, AnUnknownNameLeavesTheObjectUnattached) {
    shmem_t s(freshname("none"));
    EXPECT_FALSE(s.hasdata());
    EXPECT_EQ(0u, s.getsize());
    // The first argument chooses how a refusal is told: true answers null, false raises
    // err_access.
    EXPECT_EQ(nullptr, s.accessp(true, 0));
    EXPECT_RAISES(err_access, s.accessp(false, 0));
    EXPECT_EQ(158, s.getvt());
}

TEST(Shmem, MakesASegmentWithItsHeaderAndCountsAttachmentsAcrossProcesses) {
    string_t const name = freshname("head");
    std::uint32_t size = 12;
    void * data = nullptr;
    // The size goes both ways: the wanted 12 goes in, and the size the segment really has comes
    // back, as the child below sees when it asks for 100.
    shmem_t s(name, size, data);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(12u, size);
    EXPECT_EQ(12u, s.getsize());
    EXPECT_TRUE(s.isowner());
    EXPECT_EQ(1u, s.getattached());
    // The header lies directly in front of the data, so going back sizeof(shmhead_t) bytes from
    // the data pointer reaches it.
    auto const * head =
        reinterpret_cast<shmhead_t const *>(static_cast<std::uint8_t const *>(data) - sizeof(shmhead_t));
    EXPECT_EQ(shmhead_t::signature, head->magic);
    EXPECT_EQ(os::threadpid(), head->owner);
    EXPECT_EQ(12u, head->size);
    // No holder address and depth 0 mean that the access lock starts out free.
    EXPECT_EQ(0u, head->holderaddr);
    EXPECT_EQ(0u, head->depth);
    // A mark for the child to find, which shows that it maps the same memory and not a fresh
    // segment of equal size.
    static_cast<std::uint8_t *>(data)[0] = 0x5A;

    // Another process asking for more attaches to the same segment, at the
    // creator's size, and leaves it again.
    EXPECT_INCHILD([&] {
        std::uint32_t more = 100;
        shmem_t t(name, more);
        if (!t.hasdata() || more != 12 || t.getsize() != 12) return 1;
        if (t.isowner() || t.getattached() != 2) return 2;
        if (static_cast<std::uint8_t const *>(t.accessh(true, 0))[0] != 0x5A) return 3;
        t.unaccess();
        t.deallocate();
        // Read through the creator's object inside the child: the count must fall from 2 to 1 as
        // soon as t leaves, before the child ends.
        return s.getattached() == 1 ? 0 : 4;
    });
    EXPECT_EQ(1u, s.getattached());
    // Checked before the creator leaves, because the child's own departure must not have removed
    // the name while s was still attached.
    EXPECT_TRUE(objectexists(name));
    s.deallocate();
    // The last to leave removes the segment.
    EXPECT_FALSE(objectexists(name));
}

TEST(Shmem, TheLastLiveAttachmentRemovesASegmentThatAnEndedProcessLeftAttached) {
    string_t const name = freshname("left");
    std::uint32_t size = 8;
    shmem_t s(name, size);
    ASSERT_TRUE(s.hasdata());
    EXPECT_INCHILD([&] {
        std::uint32_t none = 0;
        // Never destroyed: the process ends without leaving.
        auto * t = new shmem_t(name, none);
        return t->hasdata() ? 0 : 1;
    });
    // Nobody took the ended process off the count, so it still says 2. A plain decrement in
    // deallocate would leave 1 and keep the object, so the removal expected below has to tell live
    // attachments from dead ones.
    EXPECT_EQ(2u, s.getattached());
    s.deallocate();
    EXPECT_FALSE(objectexists(name));
}

TEST(Shmem, TheAccessLockIsReentrantAndDeniedToAnotherProcessUntilTheLastRelease) {
    string_t const name = freshname("access");
    std::uint32_t size = 16;
    shmem_t s(name, size);
    // Three takes and two releases leave a depth of 1, so the first child must still be shut out.
    // Each take needs its own unaccess.
    for (int i = 0; i < 3; ++i) ASSERT_NE(nullptr, s.accessp(false, 0));
    EXPECT_TRUE(s.unaccess());
    EXPECT_TRUE(s.unaccess());
    EXPECT_INCHILD([&] {
        std::uint32_t none = 0;
        shmem_t t(name, none);
        // A process that does not hold the lock cannot release it: the call answers false and the
        // parent's hold stays.
        if (t.unaccess()) return 1;
        std::uint64_t const start = os::waitclockns();
        if (t.accessp(true, 50) != nullptr) return 2;
        // Nanoseconds to milliseconds. The wait asked for is 50 ms, and the limit of 45 leaves
        // some slack for the clock while still catching a refusal that comes back without waiting.
        double const waited = double(os::waitclockns() - start) / 1e6;
        if (waited < 45) return 3;
        return kvntest::raisedcode([&] { t.accessp(false, 50); }) == err_access ? 0 : 4;
    });
    // The third release matches the third take and frees the lock. A fourth finds nothing held and
    // answers false.
    EXPECT_TRUE(s.unaccess());
    EXPECT_FALSE(s.unaccess());
    EXPECT_INCHILD([&] {
        std::uint32_t none = 0;
        shmem_t t(name, none);
        if (t.accessp(true, 1000) == nullptr) return 1;
        return t.unaccess() ? 0 : 2;
    });
}

TEST(Shmem, AHolderThatEndedIsCleared) {
    string_t const name = freshname("dead");
    std::uint32_t size = 16;
    shmem_t s(name, size);
    EXPECT_INCHILD([&] {
        std::uint32_t none = 0;
        // Never destroyed: the process ends holding the lock.
        auto * t = new shmem_t(name, none);
        return t->accessp(true, 0) != nullptr ? 0 : 1;
    });
    // The lock was left taken by a process that is gone, so no release will ever come. The wait
    // must notice that the holder has ended and take the lock over within its 2000 ms.
    ASSERT_NE(nullptr, s.accessp(true, 2000));
    EXPECT_TRUE(s.unaccess());
}

TEST(Shmem, AThreadWithoutAThreadObjectHasNoAccess) {
    std::uint32_t size = 4;
    shmem_t s(freshname("plain"), size);
    // Starts as a pointer that is not null, so the null expected at the end can only have come
    // from accessp. The join makes the thread's write visible before it is read.
    void * got = &size;
    std::thread([&] { got = s.accessp(true, 10); }).join();
    EXPECT_EQ(nullptr, got);
}

TEST(Shmem, RefusesNamesThatAreNotSingleNames) {
    char const * const bad[] = {"", "a/b", "/abs", ".", "..", "../up"};
    // Each bad name goes through both ways in, the constructor and getosname, which must agree in
    // refusing it.
    for (char const * b : bad) {
        std::uint32_t size = 8;
        shmem_t s(utf8text(b), size);
        EXPECT_FALSE(s.hasdata()) << b;
        std::string osname;
        EXPECT_FALSE(shmem_t::getosname(utf8text(b), osname)) << b;
    }
    // One character over the limit, the shortest name that is too long.
    std::string longname(shmem_t::maxname + 1, 'x');
    std::string osname;
    EXPECT_FALSE(shmem_t::getosname(sysenv_t::fromutf8(longname), osname));
    EXPECT_TRUE(shmem_t::getosname(utf8text("ok"), osname));
    // The search starts at index 1: a slash may lead the system's name, but none may follow it.
    EXPECT_EQ(std::string::npos, osname.find('/', 1));
}

TEST(Shmem, RefusesAnObjectWhoseHeaderIsNotASegments) {
    struct row_t {
        char const * what;
        std::uint32_t magic, size;
        std::size_t bytes;
    } const rows[] = {
        {"magic", 0x12345678u, 4, sizeof(shmhead_t) + 4},
        {"toolong", shmhead_t::signature, 100, sizeof(shmhead_t) + 4},
        {"short", shmhead_t::signature, 0, 10},
    };
    for (row_t const & r : rows) {
        string_t const name = freshname(r.what);
        std::string bytes(r.bytes, '\0');
        shmhead_t head{};
        head.magic = r.magic;
        head.size = r.size;
        // Copies no more than the planted object holds. In the "short" row that is the first 10
        // bytes of the header; copying all of it would run past the string.
        std::memcpy(bytes.data(), &head, std::min(bytes.size(), sizeof head));
        ASSERT_TRUE(plantobject(name, bytes.data(), bytes.size())) << r.what;
        // The 4 bytes asked for are exactly what follows the header in the first two rows, so the
        // refusal comes from the header and not from the size wanted. In "toolong" the header
        // claims 100 bytes where 4 exist.
        std::uint32_t size = 4;
        shmem_t s(name, size);
        EXPECT_FALSE(s.hasdata()) << r.what;
        // A refused object is left in place, so the test has to take it away itself.
        removeobject(name);
    }
}

TEST(Shmem, ChecksAHeaderAgainstItsBytes) {
    shmhead_t head{};
    head.magic = shmhead_t::signature;
    head.size = 8;
    std::uint8_t bytes[sizeof(shmhead_t) + 8] = {};
    std::memcpy(bytes, &head, sizeof head);
    std::uint32_t size = 0;
    // Header plus 8 bytes is just enough for a header that claims 8. One byte less cuts the data
    // short, and one byte less than the header leaves no header to read; both are refused.
    EXPECT_TRUE(shmem_t::checkhead(bytes, sizeof bytes, size));
    EXPECT_EQ(8u, size);
    EXPECT_FALSE(shmem_t::checkhead(bytes, sizeof bytes - 1, size));
    EXPECT_FALSE(shmem_t::checkhead(bytes, sizeof(shmhead_t) - 1, size));
    EXPECT_FALSE(shmem_t::checkhead(nullptr, sizeof bytes, size));
}

TEST(Shmem, FailuresOfTheSystemLeaveTheObjectAndNoSegment) {
    struct row_t {
        char const * call;
        std::uint32_t pass;
    } const rows[] = {{"shm_open", 1}, {"ftruncate", 0}, {"mmap", 0}, {"flock", 0}};
    for (row_t const & r : rows) {
        string_t const name = freshname("seam");
        os::failsyscall(r.call, EIO, 1, r.pass);
        std::uint32_t size = 8;
        shmem_t s(name, size);
        // Reset before the checks, because objectexists makes system calls of its own and must see
        // the real state.
        os::resetsyscalls();
        EXPECT_FALSE(s.hasdata()) << r.call;
        // A call that fails after the object was made must not leave its name behind, or the next
        // user of the name would meet a half-made segment.
        EXPECT_FALSE(objectexists(name)) << r.call;
    }
}

TEST(Shmem, CopiesAreBoundedByTheRoomOfBothEnds) {
    std::uint32_t big = 16, small = 4;
    shmem_t a(freshname("big"), big);
    shmem_t b(freshname("small"), small);
    auto * pa = static_cast<std::uint8_t *>(a.accessp(false, 0));
    for (std::uint32_t i = 0; i < 16; ++i) pa[i] = std::uint8_t(i + 1);
    auto * pb = static_cast<std::uint8_t *>(b.accessp(false, 0));
    std::memset(pb, 0, 4);
    // Only 2 bytes of room are left behind pb + 2 in the 4-byte segment, so of the 16 asked for
    // just the values 1 and 2 arrive. pb[1] shows that nothing was written in front of the target.
    b.copydata(pb + 2, a, pa, 16);
    EXPECT_EQ(0, pb[1]);
    EXPECT_EQ(1, pb[2]);
    EXPECT_EQ(2, pb[3]);
    // The target lies in the other segment, outside b, and that raises instead of being cut to
    // fit.
    EXPECT_RAISES(err_nilread, b.copydata(pa, pb, 1));
    // The length of 100 is cut to the same 2 bytes, which are equal after the copy.
    EXPECT_TRUE(b.comparedata(pb + 2, a, pa, 100).eq());
    a.unaccess();
    b.unaccess();
}

TEST(Shmem, FlipsWholeElementsOnly) {
    std::uint32_t size = 10;
    shmem_t s(freshname("flip"), size);
    auto * p = static_cast<std::uint8_t *>(s.accessp(false, 0));
    for (std::uint32_t i = 0; i < 10; ++i) p[i] = std::uint8_t(i);
    EXPECT_TRUE(s.flip(4));
    // Ten bytes hold two whole elements of 4, each turned round in place. The remaining 8 and 9
    // make no whole element and keep their order.
    std::uint8_t const want[] = {3, 2, 1, 0, 7, 6, 5, 4, 8, 9};
    EXPECT_EQ(0, std::memcmp(want, p, 10));
    // An element size of zero is refused for the whole segment, while the form that takes a
    // pointer accepts zeros as nothing to do.
    EXPECT_FALSE(s.flip(0));
    EXPECT_TRUE(s.flip(p, 0, 0));
    s.reverse(p + 8);
    EXPECT_EQ(9, p[8]);
    s.unaccess();
}

TEST(Shmem, NameIsFixedWhileAttached) {
    std::uint32_t size = 4;
    shmem_t s(freshname("fixed"), size);
    EXPECT_RAISES(err_state, s.setname(utf8text("other")));
    // Leaving the segment is what makes the name free to change; the same setname call succeeds
    // afterwards.
    s.deallocate();
    s.setname(utf8text("other"));
    EXPECT_TRUE(s.getname() == utf8text("other"));
}

TEST(Shmatom, TwoObjectsOfOneNameShareTheCellAcrossProcesses) {
    string_t const name = freshname("atom");
    shmatom_t a(name, 5, hdloff_t(nullptr, 7));
    shmatom_t b(name, 9, hdloff_t());
    // The cell already existed, so b's starting values, 9 and an empty address, are ignored and it
    // reads the 5 that a put there.
    EXPECT_EQ(5u, b.getnumb());
    // Answers the value from before the step: 5 comes back and the cell then holds 6. decrement
    // below does likewise, answering 20 and leaving 19.
    EXPECT_EQ(5u, a.increment());
    EXPECT_EQ(6u, b.getnumb());
    EXPECT_EQ(7u, b.getaddr().getoffset());
    EXPECT_INCHILD([&] {
        shmatom_t c(name);
        if (c.increment() != 6) return 1;
        // A compare and store that answers the old value. The cell is 7, so 20 goes in and 7 comes
        // back; the next call finds 20 instead of 7, stores nothing and answers 20, which the
        // parent then reads.
        if (c.test(7, 20) != 7) return 2;
        return c.test(7, 30) == 20 ? 0 : 3;
    });
    EXPECT_EQ(20u, a.getnumb());
    EXPECT_EQ(20u, a.decrement());
    hdloff_t const addr(&name, 42);
    EXPECT_EQ(7u, a.exchange(addr).getoffset());
    EXPECT_TRUE(b.getaddr() == addr);
    // The cell is not empty, so the comparison fails, nothing is stored and the current address
    // comes back.
    EXPECT_TRUE(b.test(hdloff_t(), hdloff_t()) == addr);
    EXPECT_EQ(159, a.getvt());
}

TEST(Shmatom, AnAtomWithoutASegmentRaises) {
    shmatom_t a;
    EXPECT_RAISES(err_access, a.getnumb());
    // Given a name alone, an atom attaches to an existing cell but does not make one.
    shmatom_t b(freshname("missing"));
    EXPECT_FALSE(b.hasdata());
    EXPECT_RAISES(err_access, b.increment());
}

TEST(Filemem, MapsAFileAtItsOwnSizeAndWritesThroughAView) {
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/mapped.bin";
    int const fd = os::fileopen(path, true);
    ASSERT_GE(fd, 0);
    std::string const bytes(1000, 'a');
    ASSERT_EQ(1000, os::filewrite(fd, bytes.data(), bytes.size()));
    os::fileclose(fd);

    filemem_t m{file_t(path_t(sysenv_t::fromutf8(dir.path()), false), utf8text("mapped.bin"))};
    EXPECT_FALSE(m.isopened());
    EXPECT_EQ(nullptr, m.mapview(filemem_t::acc_read, 0, 0));
    ASSERT_TRUE(m.openmap(filemem_t::acc_read | filemem_t::acc_write, 0, filemem_t::filesize, utf8text("id")));
    EXPECT_EQ(1000u, m.getsize());
    // One mapping per object: a second openmap is refused until closemap, and the file cannot be
    // changed meanwhile.
    EXPECT_FALSE(m.openmap(filemem_t::acc_read, 0, filemem_t::filesize, utf8text("id")));
    EXPECT_RAISES(err_active, m.setfile(file_t()));
    void * view = m.mapview(filemem_t::acc_write, 0, 0);
    ASSERT_NE(nullptr, view);
    static_cast<char *>(view)[10] = 'z';
    EXPECT_TRUE(m.flushview(view, 0));
    EXPECT_EQ(nullptr, m.mapview(filemem_t::acc_read, 1, 0));
    // A copy has a mapping of its own, which outlives the original's.
    filemem_t copy(m);
    EXPECT_TRUE(copy.isopened());
    // The pointer is taken by reference and set to null, so the call on the copy just below gets a
    // null view and answers false.
    EXPECT_TRUE(m.unmapview(view));
    EXPECT_EQ(nullptr, view);
    EXPECT_FALSE(copy.unmapview(view));
    void * other = copy.mapview(filemem_t::acc_read, 0, 0);
    ASSERT_NE(nullptr, other);
    // The byte was written through a view of m, since unmapped, and is seen through the copy
    // because both map the same file.
    EXPECT_EQ('z', static_cast<char const *>(other)[10]);
    EXPECT_TRUE(copy.closemap());
    EXPECT_TRUE(m.closemap());
    EXPECT_FALSE(m.isopened());

    // Plain file reads check that the change reached the file and not just the mapping. Eleven
    // bytes are read because the changed one is at index 10.
    int const rd = os::fileopen(path, false);
    char back[11] = {};
    ASSERT_EQ(11, os::fileread(rd, back, 11));
    os::fileclose(rd);
    EXPECT_EQ('z', back[10]);
    EXPECT_EQ(29, m.getvt());
}

TEST(Filemem, ARefusedOpenLeavesNoMapping) {
    kvntest::tempdir_t dir;
    filemem_t m{file_t(path_t(sysenv_t::fromutf8(dir.path()), false), utf8text("absent.bin"))};
    EXPECT_FALSE(m.openmap(filemem_t::acc_read, 0, filemem_t::filesize, utf8text("id")));
    EXPECT_FALSE(m.isopened());
    // The same object is used again after the refusal, which shows that the failed open left
    // nothing behind. Here the missing file is made at the 4096 bytes asked for.
    EXPECT_TRUE(m.createopenmap(filemem_t::acc_read | filemem_t::acc_write, 0, 4096, utf8text("id")));
    EXPECT_EQ(4096u, m.getsize());
    filemem_t none;
    EXPECT_FALSE(none.openmap(filemem_t::acc_read, 0, 10, utf8text("id")));
}
