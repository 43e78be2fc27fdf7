// The message on the wire: its bytes, plain and enciphered, against the
// worked form and against the generic variant form any peer writes; the
// head a reader judges a body by; reading a packet off a connection by a
// deadline with its length bounded; and the table of functions an end
// declares.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adtutf.h"
#include "adt/services/adtrpc.h"
#include "bytekit.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "rpckit.h"

namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<unsigned char>;
using kvn::rpcmsg_t;
using kvn::rpcwire_t;
using rpckit::text;

bytes_t encoded(rpcmsg_t const & m, char const * phrase = "") {
    kvn::cipher_t key(text(phrase));
    kvn::buffer_t packet;
    EXPECT_TRUE(rpcwire_t::encode(m, key, packet));
    auto const * p = static_cast<unsigned char const *>(packet.gethdl());
    return bytes_t(p, p + packet.getsize());
}

using rpckit::worked;

TEST(RpcWire, APerformRequestIsTheWorkedBytes) {
    rpcmsg_t const request(kvn::rpv_perform, kvn::rph_request, 0, 7);
    EXPECT_EQ(worked, encoded(request));
    EXPECT_EQ(worked, rpckit::genericbytes(request));

    bytes_t reply = worked;
    reply[19] = 0x01;
    EXPECT_EQ(reply, encoded(rpcmsg_t(kvn::rpv_perform, kvn::rph_succeeded, 0, 7)));
}

// With a phrase the body is padded to 56 bytes and enciphered by the
// phrase's bytes; the header stays in the clear with the padded length.
TEST(RpcWire, APerformRequestWithAPhraseIsTheWorkedBodyEnciphered) {
    rpcmsg_t const request(kvn::rpv_perform, kvn::rph_request, 0, 7);
    EXPECT_EQ(rpckit::workedwith("quibdot"), encoded(request, "quibdot"));
    EXPECT_EQ(rpckit::workedwith("quibdot"), rpckit::genericbytes(request, "quibdot"));
}

// The length field: the packed length in the clear, rounded up to a
// multiple of 8 with a phrase, where a body of a multiple of 8 gets none.
TEST(RpcWire, TheLengthIsThePackedLengthRoundedUpOnlyWithAPhrase) {
    struct row_t {
        char const * name;
        kvn::union_t arg;
        std::uint32_t plain;
        std::uint32_t keyed;
    };
    row_t const rows[] = {
        {"no argument", kvn::union_t(), 52, 56},
        {"an int4", kvn::union_t(kvn::rvalue_t(kvn::int4_t(9))), 56, 56},
        {"a bool1", kvn::union_t(kvn::rvalue_t(kvn::bool1_t(true))), 53, 56},
        {"a ucard", kvn::union_t(kvn::rvalue_t(kvn::ucard_t(1))), 60, 64},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        rpcmsg_t m(kvn::rpv_execute, kvn::rph_request, 5, 2);
        m.arg = r.arg;
        bytes_t const plain = encoded(m);
        bytes_t const keyed = encoded(m, "k");
        ASSERT_GE(plain.size(), 8u);
        EXPECT_EQ(r.plain, kvn::system_t::b2xw(plain.data() + 4, 4));
        EXPECT_EQ(r.plain + 8, plain.size());
        EXPECT_EQ(r.keyed, kvn::system_t::b2xw(keyed.data() + 4, 4));
        EXPECT_EQ(r.keyed + 8, keyed.size());
        EXPECT_EQ(plain, rpckit::genericbytes(m));
        EXPECT_EQ(keyed, rpckit::genericbytes(m, "k"));
    }
}

// A value of a type that is not serialisable goes as its type alone.
TEST(RpcWire, AValueThatDoesNotSerialiseTravelsAsItsTypeAlone) {
    rpcmsg_t m(kvn::rpv_execute, kvn::rph_succeeded, 1, 1);
    m.result = kvn::union_t(kvn::rvalue_t(kvn::cipher_t()));
    bytes_t const b = encoded(m);
    ASSERT_EQ(60u, b.size());
    EXPECT_EQ(std::uint32_t(kvn::tid_cipher), kvn::system_t::b2xw(b.data() + 56, 4));
}

kvn::packetbuf_t bodyof(bytes_t const & packet) {
    return kvn::packetbuf_t(kvn::buffer_t(packet.data() + 8, std::uint32_t(packet.size() - 8)), kvn::bo_big);
}

TEST(RpcWire, TheHeadOfAMessageReadsBack) {
    rpcmsg_t m(kvn::rpv_notify, kvn::rph_failed, 0x0102030405060708u, 0xFEDCBA98u);
    m.arg = kvn::union_t(kvn::rvalue_t(kvn::int4_t(-3)));
    kvn::packetbuf_t const body = bodyof(encoded(m));
    rpcmsg_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(rpcwire_t::readhead(body, back, pos));
    EXPECT_EQ(m.verb, back.verb);
    EXPECT_EQ(m.phase, back.phase);
    EXPECT_EQ(m.seq, back.seq);
    EXPECT_EQ(m.code, back.code);
    kvn::typeid_t type = kvn::tid_none;
    ASSERT_TRUE(rpcwire_t::peektype(body, pos, type));
    EXPECT_EQ(kvn::tid_int4, type);
    kvn::union_t arg;
    ASSERT_TRUE(rpcwire_t::readunion(body, pos, 4, arg));
    EXPECT_EQ(-3, rpckit::heldas<kvn::int4_t>(arg));
    ASSERT_TRUE(rpcwire_t::readtag(body, pos));
    ASSERT_TRUE(rpcwire_t::peektype(body, pos, type));
    EXPECT_EQ(kvn::tid_none, type);
}

// A head that is not that of a message is refused: the shape (count, the
// type tags, cut short) and the numbers that have no meaning.
TEST(RpcWire, AHeadThatIsNoMessageIsRefused) {
    struct row_t {
        char const * name;
        std::size_t at;
        unsigned char value;
    };
    row_t const rows[] = {
        {"four elements", 3, 4},
        {"six elements", 3, 6},
        {"element 1 a card", 7, 16},
        {"element 2 a word", 19, 9},
        {"element 3 a ucard", 31, 17},
        {"element 4 a variant", 39, 60},
        {"phase 3", 11, 3},
        {"verb 5", 15, 5},
        {"a phase past 32 bits", 8, 1},
    };
    bytes_t const good(worked.begin() + 8, worked.end());
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        bytes_t b = good;
        b[r.at] = r.value;
        kvn::packetbuf_t const body(kvn::buffer_t(b.data(), std::uint32_t(b.size())), kvn::bo_big);
        rpcmsg_t m;
        std::uint32_t pos = 0;
        EXPECT_FALSE(rpcwire_t::readhead(body, m, pos));
    }
    for (std::size_t n : {0u, 4u, 39u}) {
        SCOPED_TRACE(n);
        kvn::packetbuf_t const body(kvn::buffer_t(good.data(), std::uint32_t(n)), kvn::bo_big);
        rpcmsg_t m;
        std::uint32_t pos = 0;
        EXPECT_FALSE(rpcwire_t::readhead(body, m, pos));
    }
}

// Values nested deeper than the bound are refused, and the union and the
// position stay as they were.
TEST(RpcWire, AUnionNestedPastTheBoundDoesNotRead) {
    kvn::union_t deep(kvn::rvalue_t(kvn::int4_t(1)));
    for (int i = 0; i < 5; ++i) deep = kvn::union_t(kvn::rvalue_t(deep));
    kvn::packetbuf_t pb(kvn::bo_big, true);
    ASSERT_TRUE(deep.serialize(pb, true));
    for (std::uint32_t most : {0u, 3u, 5u}) {
        SCOPED_TRACE(most);
        kvn::union_t u(kvn::rvalue_t(kvn::int2_t(4)));
        std::uint32_t pos = 0;
        EXPECT_FALSE(rpcwire_t::readunion(pb, pos, most, u));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(kvn::tid_int2, u.gettypeid());
    }
    kvn::union_t u;
    std::uint32_t pos = 0;
    EXPECT_TRUE(rpcwire_t::readunion(pb, pos, 6, u));
    EXPECT_EQ(pb.getsize(), pos);
    // A number the registry cannot build is refused the same way.
    bytes_t const unknown = {0x00, 0x00, 0x0D, 0x48, 0x00};
    kvn::packetbuf_t const bad(kvn::buffer_t(unknown.data(), 5), kvn::bo_big);
    pos = 0;
    EXPECT_FALSE(rpcwire_t::readunion(bad, pos, 6, u));
}

// ---- reading a packet off a connection ---------------------------------------------------------

class RpcRead : public ::testing::Test {
protected:
    rpckit::links_t links;
    rpckit::links_t::pair_t link = links.connect();

    rpcwire_t::readres_t read(kvn::packetbuf_t & body, std::chrono::milliseconds wait,
                              std::uint32_t most = rpcwire_t::defaultmaxpacket) {
        return rpcwire_t::readpacket(*rpckit::objof(link.accepted),
                                     rpcwire_t::deadlineof(rpckit::millis(double(wait.count()))), most, nullptr, body);
    }
};

TEST_F(RpcRead, AWholePacketReadsAsItsBody) {
    ASSERT_TRUE(rpckit::putbytes(link.client, worked));
    kvn::packetbuf_t body;
    ASSERT_EQ(rpcwire_t::rd_packet, read(body, 5s));
    EXPECT_EQ(bytes_t(worked.begin() + 8, worked.end()), kvntest::bytesof(body));
}

// Bytes that come in pieces make one packet; the reader takes no byte of
// the packet after it.
TEST_F(RpcRead, APacketInPiecesReadsWholeAndLeavesTheNext) {
    bytes_t two = worked;
    two.insert(two.end(), worked.begin(), worked.end());
    kvntest::threadrun_t writer([&] {
        for (std::size_t at = 0; at < two.size(); at += 13) {
            std::size_t const n = std::min<std::size_t>(13, two.size() - at);
            rpckit::putbytes(link.client, bytes_t(two.begin() + long(at), two.begin() + long(at + n)));
            std::this_thread::sleep_for(2ms);
        }
    });
    ASSERT_TRUE(writer.start());
    for (int k = 0; k < 2; ++k) {
        kvn::packetbuf_t body;
        ASSERT_EQ(rpcwire_t::rd_packet, read(body, 5s)) << k;
        EXPECT_EQ(52u, body.getsize());
    }
}

// A length past the bound is refused before any byte of the body is read.
TEST_F(RpcRead, ALengthPastTheBoundIsRefusedBeforeTheBody) {
    ASSERT_TRUE(rpckit::putbytes(link.client, worked));
    kvn::packetbuf_t body;
    EXPECT_EQ(rpcwire_t::rd_broken, read(body, 5s, 51));
    EXPECT_EQ(bytes_t(worked.begin() + 8, worked.end()), rpckit::takebytes(link.accepted, 52));
}

TEST_F(RpcRead, APacketOfAnotherTypeIsRefused) {
    bytes_t other = worked;
    other[3] = 59;
    ASSERT_TRUE(rpckit::putbytes(link.client, other));
    kvn::packetbuf_t body;
    EXPECT_EQ(rpcwire_t::rd_broken, read(body, 5s));
}

// Nothing by the deadline is a time-out; a packet that stops coming is cut
// short; a peer that has gone is gone, or cut short in a packet.
TEST_F(RpcRead, TheDeadlineAndThePeersEndTellHowAReadEnds) {
    kvn::packetbuf_t body;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(rpcwire_t::rd_timeout, read(body, 150ms));
    auto const spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, 140ms);
    EXPECT_LT(spent, 5s);

    ASSERT_TRUE(rpckit::putbytes(link.client, bytes_t(worked.begin(), worked.begin() + 20)));
    EXPECT_EQ(rpcwire_t::rd_broken, read(body, 150ms));

    rpckit::links_t::pair_t other = links.connect();
    ASSERT_TRUE(rpckit::putbytes(other.client, bytes_t(worked.begin(), worked.begin() + 5)));
    rpckit::objof(other.client)->close();
    EXPECT_EQ(rpcwire_t::rd_broken,
              rpcwire_t::readpacket(*rpckit::objof(other.accepted), rpcwire_t::deadlineof(rpckit::millis(5000)),
                                    rpcwire_t::defaultmaxpacket, nullptr, body));
    rpckit::objof(link.client)->close();
    EXPECT_EQ(rpcwire_t::rd_gone, read(body, 5s));
}

// A post to the wake line ends a wait that has read nothing.
TEST_F(RpcRead, AWakeLineEndsAWaitBeforeTheFirstByte) {
    kvn::sockwake_t wake;
    ASSERT_TRUE(wake.arm());
    wake.post();
    kvn::packetbuf_t body;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(rpcwire_t::rd_woken,
              rpcwire_t::readpacket(*rpckit::objof(link.accepted), rpcwire_t::deadlineof(rpckit::millis(10000)),
                                    rpcwire_t::defaultmaxpacket, &wake, body));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    wake.disarm();
}

// ---- the table of functions ---------------------------------------------------------------------

TEST(RpcFunctions, AFunctionTakesTheTypesItIsListedWithAndTheirSubclasses) {
    kvn::rpcfuncs_t f;
    EXPECT_TRUE(f.isempty());
    f.add(kvn::rpv_execute, 1, kvn::tid_string);
    f.add(kvn::rpv_execute, 1, kvn::tid_int4);
    f.add(kvn::rpv_query, 2, kvn::tid_none);
    struct row_t {
        std::uint32_t verb;
        std::uint32_t code;
        kvn::typeid_t type;
        bool taken;
    };
    row_t const rows[] = {
        {kvn::rpv_execute, 1, kvn::tid_string, true},    {kvn::rpv_execute, 1, kvn::tid_int4, true},
        {kvn::rpv_execute, 1, kvn::tid_ustring, true},   {kvn::rpv_execute, 1, kvn::tid_int2, false},
        {kvn::rpv_execute, 1, kvn::tid_none, false},     {kvn::rpv_notify, 1, kvn::tid_string, false},
        {kvn::rpv_execute, 3, kvn::tid_string, false},   {kvn::rpv_query, 2, kvn::tid_none, true},
        {kvn::rpv_query, 2, kvn::tid_int4, false},       {kvn::rpv_execute, 1, kvn::typeid_t(3400), false},
        {kvn::rpv_execute, 1, kvn::typeid_t(-5), false},
    };
    for (row_t const & r : rows) EXPECT_EQ(r.taken, f.takes(r.verb, r.code, r.type)) << r.verb << " " << r.code;
    EXPECT_TRUE(f.knows(kvn::rpv_execute, 1));
    EXPECT_FALSE(f.knows(kvn::rpv_execute, 2));
    EXPECT_TRUE(kvn::rpcfuncs_t::takescontrol(kvn::tid_none));
    EXPECT_TRUE(kvn::rpcfuncs_t::takescontrol(kvn::tid_ucard));
    EXPECT_FALSE(kvn::rpcfuncs_t::takescontrol(kvn::tid_string));
    EXPECT_FALSE(kvn::rpcfuncs_t::takescontrol(kvn::typeid_t(20)));
}

TEST(RpcMessage, AReplyAnswersTheRequestOfItsCodeAndNumber) {
    rpcmsg_t const request(kvn::rpv_execute, kvn::rph_request, 9, 4);
    EXPECT_TRUE(rpcmsg_t(kvn::rpv_execute, kvn::rph_succeeded, 9, 4).answers(request));
    EXPECT_TRUE(rpcmsg_t(kvn::rpv_query, kvn::rph_failed, 9, 4).answers(request));
    EXPECT_FALSE(rpcmsg_t(kvn::rpv_execute, kvn::rph_succeeded, 9, 5).answers(request));
    EXPECT_FALSE(rpcmsg_t(kvn::rpv_execute, kvn::rph_succeeded, 8, 4).answers(request));
    EXPECT_FALSE(rpcmsg_t(kvn::rpv_execute, kvn::rph_request, 9, 4).answers(request));
    EXPECT_FALSE(request.answers(rpcmsg_t(kvn::rpv_execute, kvn::rph_succeeded, 9, 4)));
    rpcmsg_t const none;
    EXPECT_EQ(0u, none.verb + none.phase + none.code);
    EXPECT_EQ(0u, none.seq);
    EXPECT_FALSE(none.arg.hasdata() || none.result.hasdata());
}

}  // namespace
