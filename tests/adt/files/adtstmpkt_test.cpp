// Typed packet streams: the packet bytes of plain values, unions and class
// values, with and without a key; the reader's checks of type and length
// before the data; short and unknown packets; the operators.
#include <gtest/gtest.h>

#include <string>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtuni.h"
#include "adt/files/adtstm.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "support/fskit.h"

namespace {

using kvn::cipher_t;
using kvn::stream_t;
using kvn::string_t;
using kvn::union_t;
using kvn::xword_t;
using kvntest::rw;

std::string pktbytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += char(x);
    return s;
}

class PacketStreamTest : public kvntest::faulttest_t {
protected:
    std::string path() const { return dir.path() + "/p.bin"; }
    stream_t stream(std::uint32_t bufsize = 64) const {
        return stream_t(kvn::diskfs_t(), kvntest::fileat(dir.path(), "p.bin"), bufsize);
    }
    // A stream open over a file that holds exactly the bytes.
    stream_t reading(std::string const & data, std::uint32_t bufsize = 64) const {
        kvntest::putfile(path(), data);
        stream_t s = stream(bufsize);
        EXPECT_TRUE(s.open(rw, 0));
        return s;
    }
    std::string written(stream_t & s) const {
        EXPECT_TRUE(s.close());
        return kvntest::getfile(path());
    }
    kvntest::tempdir_t dir;
};

TEST_F(PacketStreamTest, PlainValuesAndUnionsHaveTheirFixedBytes) {
    stream_t s = stream();
    ASSERT_TRUE(s.createopen(rw, 0));
    xword_t five = 5u;
    ASSERT_TRUE(s.writevalue(kvn::rvalue_t(five)));
    bool yes = true;
    ASSERT_TRUE(s.writevalue(kvn::rvalue_t(yes)));
    std::int16_t minus = -1;
    ASSERT_TRUE(s.writeunion(union_t(kvn::rvalue_t(minus))));
    EXPECT_FALSE(s.writeunion(union_t()));
    EXPECT_FALSE(s.writevalue(kvn::rvalue_t()));
    EXPECT_EQ(
        pktbytes({0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0xFF, 0xFF}),
        written(s));
}

TEST_F(PacketStreamTest, ValuesComeBackInOrder) {
    for (std::uint32_t bufsize : {0u, 7u, 4096u}) {
        stream_t s = stream(bufsize);
        ASSERT_TRUE(s.createopen(rw, 0));
        ASSERT_TRUE(s.clean());
        string_t const text = kvntest::u8text("a class value");
        xword_t n = 77u;
        s << kvn::rvalue_t(text) << kvn::rvalue_t(n);
        ASSERT_TRUE(s.writeunion(union_t(kvn::rvalue_t(text))));
        ASSERT_TRUE(s.rewind());
        string_t back;
        xword_t m = 0u;
        s >> kvn::lvalue_t(back) >> kvn::lvalue_t(m);
        EXPECT_EQ(text, back);
        EXPECT_EQ(77u, std::uint32_t(m));
        union_t u;
        ASSERT_TRUE(s.readunion(u));
        EXPECT_EQ(kvn::tid_string, u.gettypeid());
        EXPECT_RAISES(kvn::err_empty, s >> u);
        EXPECT_RAISES(kvn::err_empty, s >> kvn::lvalue_t(m));
        ASSERT_TRUE(s.close());
    }
}

TEST_F(PacketStreamTest, KeyedPacketsArePaddedAndEncipheredEachOnItsOwn) {
    cipher_t key(kvntest::u8text("tulip@moss"));
    stream_t s = stream();
    ASSERT_TRUE(s.createopen(rw, 0));
    xword_t five = 5u;
    ASSERT_TRUE(s.writevalue(key, kvn::rvalue_t(five)));
    ASSERT_TRUE(s.writevalue(key, kvn::rvalue_t(five)));
    string_t const text = kvntest::u8text("secretless");
    ASSERT_TRUE(s.writeunion(key, union_t(kvn::rvalue_t(text))));
    std::string const out = written(s);
    ASSERT_GE(out.size(), 32u);
    EXPECT_EQ(pktbytes({0, 0, 0, 9, 0, 0, 0, 8}), out.substr(0, 8));
    EXPECT_EQ(out.substr(0, 16), out.substr(16, 16));
    EXPECT_NE(pktbytes({0, 0, 0, 5, 0, 0, 0, 0}), out.substr(8, 8));
    stream_t r = reading(out);
    xword_t got = 0u;
    ASSERT_TRUE(r.readvalue(key, kvn::lvalue_t(got)));
    EXPECT_EQ(5u, std::uint32_t(got));
    // Without the key the padded bytes read as another number.
    ASSERT_TRUE(r.readvalue(kvn::lvalue_t(got)));
    EXPECT_NE(5u, std::uint32_t(got));
    union_t u;
    ASSERT_TRUE(r.readunion(key, u));
    EXPECT_EQ(text, static_cast<string_t const &>(u.getvalue()));
}

TEST_F(PacketStreamTest, ADisabledOrUnkeyedCipherLeavesTheBytesPlain) {
    cipher_t off(kvntest::u8text("brisk"));
    off.enable(false);
    cipher_t none;
    stream_t s = stream();
    ASSERT_TRUE(s.createopen(rw, 0));
    xword_t five = 5u;
    ASSERT_TRUE(s.writevalue(off, kvn::rvalue_t(five)));
    ASSERT_TRUE(s.writevalue(none, kvn::rvalue_t(five)));
    std::string const plain = pktbytes({0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 5});
    EXPECT_EQ(plain + plain, written(s));
}

TEST_F(PacketStreamTest, AnotherTypeIsRefusedAndPassedOver) {
    std::string const data = pktbytes({0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 6});
    stream_t s = reading(data);
    std::int32_t i = 0;
    EXPECT_FALSE(s.readvalue(kvn::lvalue_t(i)));
    EXPECT_EQ(12u, s.getfinger().getpos());
    ASSERT_TRUE(s.readvalue(kvn::lvalue_t(i)));
    EXPECT_EQ(6, i);
}

TEST_F(PacketStreamTest, UnknownTypesLeaveTheirDataUnread) {
    struct row_t {
        std::string data;
        std::uint32_t pos;
    };
    row_t const rows[] = {
        {pktbytes({0, 0, 0, 20, 0, 0, 0, 1, 7}), 8},             // a plain number that is not registered
        {pktbytes({0, 0, 0x0B, 0xB8, 0, 0, 0, 1, 7}), 8},        // 3000: a handle number nothing registered
        {pktbytes({0x80, 0, 0, 1, 0, 0, 0, 1, 7}), 8},           // negative
        {pktbytes({0, 0, 0, 125, 0, 0, 0, 1, 7}), 8},            // a terminal: not serialisable
        {pktbytes({0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xF0, 7}), 8},  // a length beyond the maximum
    };
    for (row_t const & r : rows) {
        stream_t s = reading(r.data);
        union_t u;
        EXPECT_FALSE(s.readunion(u));
        EXPECT_EQ(r.pos, s.getfinger().getpos());
        EXPECT_EQ(kvn::tid_none, u.gettypeid());
    }
}

TEST_F(PacketStreamTest, ShortPacketsFail) {
    std::string const rows[] = {
        pktbytes({0, 0, 0}),
        pktbytes({0, 0, 0, 9, 0, 0}),
        pktbytes({0, 0, 0, 9, 0, 0, 0, 4, 0, 0}),
        pktbytes({0, 0, 0, 9, 0, 0, 0, 2, 0, 0}),
    };
    for (std::string const & data : rows) {
        stream_t s = reading(data);
        s.setlooptimeouts(10, 10);
        xword_t v = 3u;
        EXPECT_FALSE(s.readvalue(kvn::lvalue_t(v)));
        EXPECT_EQ(3u, std::uint32_t(v));
    }
    // A whole packet whose value does not unpack.
    stream_t s = reading(pktbytes({0, 0, 0, 1, 0, 0, 0, 1, 2}));
    bool b = false;
    EXPECT_FALSE(s.readvalue(kvn::lvalue_t(b)));
    EXPECT_FALSE(b);
}

TEST_F(PacketStreamTest, TheMaximumLengthIsSettable) {
    string_t const text = kvntest::u8text("twelve chars");
    stream_t s = stream();
    ASSERT_TRUE(s.createopen(rw, 0));
    ASSERT_TRUE(s.writevalue(kvn::rvalue_t(text)));
    ASSERT_TRUE(s.rewind());
    EXPECT_EQ(stream_t::defaultmaxpacket, s.getmaxpacket());
    s.setmaxpacket(8);
    string_t back;
    EXPECT_FALSE(s.readvalue(kvn::lvalue_t(back)));
    EXPECT_EQ(8u, s.getfinger().getpos());
    s.setmaxpacket(64);
    ASSERT_TRUE(s.rewind());
    ASSERT_TRUE(s.readvalue(kvn::lvalue_t(back)));
    EXPECT_EQ(text, back);
}

TEST_F(PacketStreamTest, OnlyFlatFilesCarryPackets) {
    kvn::filer_t wide(kvn::diskfs_t(), kvntest::fileat(dir.path(), "w"), 2, true);
    EXPECT_RAISES(kvn::err_filemode, stream_t(wide, 16));
    stream_t s(16);
    kvn::filer_t flat(kvn::diskfs_t(), kvntest::fileat(dir.path(), "f"), 1, true);
    EXPECT_FALSE(s.setterminal(wide.getterminalhdl()));
    EXPECT_TRUE(s.setterminal(flat.getterminalhdl()));
}

TEST_F(PacketStreamTest, BytesGoAsTheyAre) {
    stream_t s = stream();
    ASSERT_TRUE(s.createopen(rw, 0));
    ASSERT_TRUE(s.writebyte(0x1FF));
    ASSERT_TRUE(s.rewind());
    unsigned char b = 0;
    ASSERT_TRUE(s.readbyte(b));
    EXPECT_EQ(0xFF, b);
    EXPECT_FALSE(s.readbyte(b));
}

TEST_F(PacketStreamTest, AFailingWriteFailsThePacket) {
    stream_t s = stream(0);
    ASSERT_TRUE(s.createopen(rw, 0));
    xword_t five = 5u;
    kvntest::syscallfault_t fault("write", EIO, 1, 1);
    EXPECT_FALSE(s.writevalue(kvn::rvalue_t(five)));
}

}  // namespace
