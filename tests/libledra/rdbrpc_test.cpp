// The database client's remote functions: the packing of the listing
// records, the strict readers of the service's answers, and each function's
// argument and answer as a peer of the wire sees them (the test plays the
// service by hand on a loopback connection).
#include <gtest/gtest.h>

#include <string>

#include "adt/containers/adttup.h"
#include "adt/types/adtbuf.h"
#include "ledrakit.h"
#include "rdbanswer.h"
#include "rdbcli.h"
#include "rdbrpc.h"
#include "rpckit.h"

namespace {

using kvn::pospos_t;
using kvn::rvalue_t;
using kvn::string_t;
using kvn::union_t;
using kvn::variant_t;
using ledrakit::s8;
using ledrakit::text;

// Given to the client through setphrase and to getmsg and putmsg on the peer's side, so both ends
// of a link work with the same phrase.
char const * const phrase = "tulip@moss";

// Four different strings, so a field packed into the wrong slot shows up in the compares. The
// constructor takes them in another order than the wire does: "ON" is last here but item 0 once
// packed.
listid_t rpclist() { return listid_t(s8("Ottawa"), s8("res"), s8("613"), s8("ON")); }
dsetname_t adset() { return dsetname_t(rpclist(), s8("names"), s8("byname")); }

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed read the
// test goes on, with the text of whatever s then holds.
std::string rpcitemtext(variant_t const & v, std::uint32_t i) {
    string_t s;
    EXPECT_TRUE(rdbrpc::getitem(v, i, kvn::lvalue_t(s))) << "item " << i;
    return text(s);
}

// Appends each union as it stands, so the caller picks an item's shape with held or keyed. No
// items give an empty list, which the tests write as variant_t().
variant_t listof(std::initializer_list<union_t> items) {
    variant_t v;
    for (auto const & u : items) v.appenditem(u);
    return v;
}

// Wrapped once, the item has the value's own type. Keys travel wrapped twice (see keyed), and a
// reader that expects one shape is not given the other here.
union_t held(rvalue_t const & v) { return union_t(v); }
// An item that carries a key: a union holding it.
union_t keyed(rvalue_t const & v) { return union_t(rvalue_t(union_t(v))); }

// ---- packing ----

TEST(RdbPacking, ListAndDataSetGoAsTheirStringsInOrder) {
    // Packed order is province, community, area code, then "res", whereas the constructor order is
    // Ottawa, res, 613, ON.
    variant_t const one = rdbclient_t::wrap1(rpclist());
    ASSERT_EQ(4u, one.getcount());
    EXPECT_EQ("ON", rpcitemtext(one, 0));
    EXPECT_EQ("Ottawa", rpcitemtext(one, 1));
    EXPECT_EQ("613", rpcitemtext(one, 2));
    EXPECT_EQ("res", rpcitemtext(one, 3));
    variant_t const two = rdbclient_t::wrap2(adset());
    // The list's four strings come first, so the two names of the data set land at items 4 and 5.
    ASSERT_EQ(6u, two.getcount());
    EXPECT_EQ("ON", rpcitemtext(two, 0));
    EXPECT_EQ("names", rpcitemtext(two, 4));
    EXPECT_EQ("byname", rpcitemtext(two, 5));

    dsetname_t back;
    // The first argument is the index at which reading starts, which lets a record be read from
    // the middle of a longer list.
    ASSERT_TRUE(rdbclient_t::unwrap2(0, two, back));
    EXPECT_EQ("Ottawa", text(back.list.community));
    EXPECT_EQ("byname", text(back.tblname));
}

TEST(RdbPacking, CallingAreaPutsTheCityFirstAndTheMapLast) {
    lcadata_t lca;
    lca.city = s8("Kanata");
    lca.npanxx = kvn::strstr_t(s8("613"), s8("592"));
    lca.xchg = kvn::strstr_t(s8("x1"), s8("k1"));
    variant_t const v = rdbclient_t::wrap3(lca);
    // The map was not set on lca, yet it still takes its slot: the count stays at four and the
    // last type is a map.
    ASSERT_EQ(4u, v.getcount());
    EXPECT_EQ(kvn::tid_string, v.gettypeof(0));
    EXPECT_EQ(kvn::tid_strstr, v.gettypeof(1));
    EXPECT_EQ(kvn::tid_strstr, v.gettypeof(2));
    EXPECT_EQ(kvn::tid_map, v.gettypeof(3));
    lcadata_t back;
    ASSERT_TRUE(rdbclient_t::unwrap3(0, v, back));
    EXPECT_EQ("Kanata", text(back.city));
    EXPECT_EQ("592", text(back.npanxx.getvalue()));
    EXPECT_EQ("k1", text(back.xchg.getvalue()));
}

TEST(RdbPacking, NodeLocatorRoundTrips) {
    // All six numbers differ, so two of them swapped on the way would make the final compare fail.
    kvn::archnodesl_t const node(7, pospos_t(1, 2, 3, 4), 9);
    variant_t const v = rdbclient_t::wrap4(node);
    ASSERT_EQ(3u, v.getcount());
    kvn::archnodesl_t back;
    ASSERT_TRUE(rdbclient_t::unwrap4(0, v, back));
    EXPECT_TRUE(back == node);
}

TEST(RdbPacking, UnwrapStopsAtTheFirstItemThatDoesNotRead) {
    // A number where the community belongs: the province is read, the rest
    // keep their old values.
    variant_t const v = listof({held(rvalue_t(s8("QC"))), held(rvalue_t(kvn::xword_t(3u))), held(rvalue_t(s8("514")))});
    // Old values in every field show which ones the reader touched. Item 0 is stored as the
    // province, item 1 fails by its type, and "514" at item 2 is left unread although it is a good
    // string.
    listid_t out(s8("old"), s8("old"), s8("old"), s8("old"));
    EXPECT_FALSE(rdbclient_t::unwrap1(0, v, out));
    EXPECT_EQ("QC", text(out.province));
    EXPECT_EQ("old", text(out.community));
    EXPECT_EQ("old", text(out.npa));
    // A list that ends early is no answer either, and nothing raises.
    variant_t const shortlist = listof({held(rvalue_t(s8("QC")))});
    EXPECT_FALSE(rdbclient_t::unwrap1(0, shortlist, out));
    dsetname_t ds;
    // Reading starts at item 5 of six, so one string is left where a data set needs six.
    EXPECT_FALSE(rdbclient_t::unwrap2(5, rdbclient_t::wrap2(adset()), ds));
}

// ---- the readers of answers ----

TEST(RdbAnswers, KeyAndPositionReadOnlyInTheirOrder) {
    pospos_t const at(0, 5, 0, 6);
    union_t key(rvalue_t(s8("unchanged")));
    pospos_t pos;
    union_t const right(rvalue_t(listof({keyed(rvalue_t(s8("k"))), held(rvalue_t(at))})));
    EXPECT_TRUE(rdbrpc::readkeypos(right, key, pos));
    // This success also prepares the next check: pos is now set, so finding it nil after the
    // swapped answer proves that the reader clears it.
    EXPECT_TRUE(pos == at);
    EXPECT_EQ("k", text(rpckit::heldas<string_t>(key)));

    // The read above left "k" in the key, so it is put back to a value that the failed read must
    // leave alone.
    key = union_t(rvalue_t(s8("unchanged")));
    union_t const swapped(rvalue_t(listof({held(rvalue_t(at)), keyed(rvalue_t(s8("k")))})));
    // Failure treats the two results differently: the position becomes nil, while the key keeps
    // its old value. A caller can therefore test the position but must not take the key as
    // cleared.
    EXPECT_FALSE(rdbrpc::readkeypos(swapped, key, pos));
    EXPECT_TRUE(pos.isnil());
    EXPECT_EQ("unchanged", text(rpckit::heldas<string_t>(key)));
}

TEST(RdbAnswers, ListsShorterThanTheirShapeAreNoAnswer) {
    // Each reader checks the count before it reads an item, so a short list
    // answers false rather than raising.
    union_t const one(rvalue_t(listof({keyed(rvalue_t(s8("k")))})));
    union_t const none{rvalue_t(variant_t())};
    union_t key;
    // Starts as a real position, so that the first nil check means the reader reset it.
    pospos_t pos(0, 1, 0, 1);
    variant_t rows, nis, dnc;
    bool a = false, b = false;
    for (union_t const * answer : {&one, &none}) {
        EXPECT_FALSE(rdbrpc::readkeypos(*answer, key, pos));
        EXPECT_TRUE(pos.isnil());
        EXPECT_FALSE(rdbrpc::readrows(*answer, rows));
        EXPECT_FALSE(rdbrpc::readfound(*answer, key));
        EXPECT_FALSE(rdbrpc::readsynch(*answer, nis, dnc));
        EXPECT_FALSE(rdbrpc::readstatus(*answer, a, b));
    }
    // Not a list at all.
    union_t const notalist(rvalue_t(s8("text")));
    EXPECT_FALSE(rdbrpc::readrows(notalist, rows));
    // An empty union is refused too, without raising, even by the reader that expects a single
    // value and no list around it.
    EXPECT_FALSE(rdbrpc::readsingle(union_t(), kvn::lvalue_t(rows)));
}

TEST(RdbAnswers, AListReplacedBeforeAFailedReadStaysReplaced) {
    variant_t const fresh = listof({held(rvalue_t(s8("n1")))});
    union_t const answer(rvalue_t(listof({held(rvalue_t(fresh)), held(rvalue_t(s8("not a list")))})));
    variant_t nis = listof({held(rvalue_t(s8("old")))});
    // Both lists start with the same old item, so afterwards each one shows on its own whether it
    // was replaced.
    variant_t dnc = nis;
    // The first list is stored before the second item is found to be a string. A false result
    // therefore does not mean that both lists are as they were: nis now holds "n1" and dnc still
    // holds "old".
    EXPECT_FALSE(rdbrpc::readsynch(answer, nis, dnc));
    EXPECT_EQ("n1", rpcitemtext(nis, 0));
    EXPECT_EQ("old", rpcitemtext(dnc, 0));
}

TEST(RdbAnswers, TheSuccessItemDecides) {
    variant_t rows;
    // The rows item is the same good, empty list in all three answers, so the differing results
    // come from the last item alone. Having no rows is still a success when that item is true.
    union_t const failed(rvalue_t(listof({held(rvalue_t(variant_t())), held(rvalue_t(kvn::bool1_t(false)))})));
    EXPECT_FALSE(rdbrpc::readrows(failed, rows));
    union_t const worked(rvalue_t(listof({held(rvalue_t(variant_t())), held(rvalue_t(kvn::bool1_t(true)))})));
    EXPECT_TRUE(rdbrpc::readrows(worked, rows));
    // A success of another type is no answer.
    union_t const word(rvalue_t(listof({held(rvalue_t(variant_t())), held(rvalue_t(kvn::xword_t(1u)))})));
    EXPECT_FALSE(rdbrpc::readrows(word, rows));
}

// ---- the test service's decoding ----

TEST(RdbServiceDecoding, ArgumentsOfAnotherShapeAreRefusedWithoutRaising) {
    // Must outlive the use of its folder by the directory below, which is why the directory is
    // reset again before the test ends.
    ledrakit::home_t home;
    rdbkit::directory().reset();
    rdbkit::directory().setfiles(home.folder());
    variant_t const shortlist = listof({held(rvalue_t(s8("ON")))});
    // Six strings with one slot put in front that is given no key. The count then fits a key
    // followed by a data set, as rkeysucc sends them, and what is wrong is the key itself.
    variant_t keyless = rdbclient_t::wrap2(adset());
    keyless.inserthead(1);
    // One function code with an argument that does not fit it, such as the key count's four
    // strings where a data set takes six.
    struct row_t {
        std::uint32_t code;
        union_t arg;
    } const rows[] = {
        // A triple that came with fewer than its three slots.
        {rdf_fileblock, union_t(rvalue_t(kvn::triple_t()))},
        {rdf_fileblock, union_t(rvalue_t(s8("f")))},
        {rdf_listingdate, union_t(rvalue_t(shortlist))},
        {rdf_keycount, union_t(rvalue_t(rdbclient_t::wrap1(rpclist())))},
        {rdf_keysucc, union_t(rvalue_t(rdbclient_t::wrap2(adset())))},
        {rdf_searchmin, union_t(rvalue_t(keyless))},
        {rdf_dnldata, union_t(rvalue_t(shortlist))},
        {rdf_findindex, union_t(rvalue_t(listof({keyed(rvalue_t(s8("a"))), keyed(rvalue_t(s8("b")))})))},
        {rdf_synch, union_t(rvalue_t(shortlist))},
        {rdf_status, union_t(rvalue_t(variant_t()))},
        {rdf_filesize, union_t(rvalue_t(kvn::strid_t(s8("../x"), 0)))},
        {rdf_enquiry, union_t(rvalue_t(shortlist))},
        {rdf_version, union_t(rvalue_t(s8("not a pair")))},
        {3, union_t(rvalue_t(shortlist))},
    };
    for (auto const & r : rows) {
        union_t result;
        // Both checks are needed. The inner one sees that the request is refused; if answer
        // raised, the inner one would be skipped and the code other than 0 would report it.
        EXPECT_EQ(0u, kvntest::raisedcode([&] { EXPECT_FALSE(rdbkit::answer(r.code, r.arg, result)) << r.code; }))
            << r.code;
    }
    rdbkit::directory().reset();
}

// ---- each function on the wire ----

// The client with its remote functions opened up.
class openclient_t : public rdbclient_t {
public:
    using rdbclient_t::rdnldata;
    using rdbclient_t::rfetchblock;
    using rdbclient_t::rfindindex;
    using rdbclient_t::rgetlistingdate;
    using rdbclient_t::rgetversion;
    using rdbclient_t::rkeycount;
    using rdbclient_t::rkeymin;
    using rdbclient_t::rkeysucc;
    using rdbclient_t::rpostenquiry;
    using rdbclient_t::rquerysize;
    using rdbclient_t::rsearchmin;
    using rdbclient_t::rstatus;
    using rdbclient_t::rsynch;
};

// A client connected to a peer the test plays.
class RdbWire : public ::testing::Test {
protected:
    // The ten seconds are an upper limit for a broken exchange, not a wait that a working test
    // goes through.
    void SetUp() override {
        link = links.connect();
        client.setstream(link.client);
        client.setphrase(s8(phrase));
        client.setrtimeo(rpckit::millis(10000));
    }
    // The next request, answered with result (or failed).
    kvn::rpcmsg_t serve(union_t const & result, std::uint32_t phase = kvn::rph_succeeded) {
        // The client function blocks until this reply comes, so a test starts it in a call_t
        // first, then serves, and asks for call.result() last. Asking for the result before
        // serving would leave the client waiting until its read time-out.
        kvn::rpcmsg_t m;
        EXPECT_TRUE(rpckit::getmsg(link.accepted, m, phrase));
        EXPECT_EQ(std::uint32_t(kvn::rpv_execute), m.verb);
        EXPECT_TRUE(rpckit::putmsg(link.accepted, rpckit::replyto(m, phase, result), phrase));
        return m;
    }
    // Fits only the functions whose argument is a list. The version request and the block request
    // carry a pair and a triple, and their tests read m.arg directly.
    static variant_t argof(kvn::rpcmsg_t const & m) { return rpckit::heldas<variant_t>(m.arg); }

    // Members are destroyed in reverse order, so the client goes before the link whose stream it
    // was given, and the link before the links it came from.
    rpckit::links_t links;
    rpckit::links_t::pair_t link;
    openclient_t client;
};

TEST_F(RdbWire, ListingDateThatIsNoDateIsUnknown) {
    kvn::date_t got;
    rpckit::call_t call([&] {
        got = client.rgetlistingdate(rpclist());
        return true;
    });
    // The text looks like a date, but its type is a string, and the type is what counts.
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(s8("2007-01-01"))));
    ASSERT_TRUE(call.result());
    EXPECT_EQ(std::uint32_t(rdf_listingdate), m.code);
    EXPECT_EQ(4u, argof(m).getcount());
    // Not the current time, which would pass for fresh listings.
    EXPECT_TRUE(dbadbs_t::isunknowndate(got));
}

TEST_F(RdbWire, KeyMinSendsTheDataSetAndReadsKeyThenPosition) {
    union_t key;
    pospos_t pos;
    rpckit::call_t call([&] {
        pos = client.rkeymin(adset(), key);
        return pos.isnotnil();
    });
    pospos_t const at(0, 8, 0, 9);
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(listof({keyed(rvalue_t(s8("Abbot"))), held(rvalue_t(at))}))));
    // The lambda writes key and pos while the test plays the service, so they are looked at only
    // after result() has returned.
    EXPECT_TRUE(call.result());
    EXPECT_EQ(std::uint32_t(rdf_keymin), m.code);
    ASSERT_EQ(6u, argof(m).getcount());
    EXPECT_EQ("byname", rpcitemtext(argof(m), 5));
    EXPECT_TRUE(pos == at);
    EXPECT_EQ("Abbot", text(rpckit::heldas<string_t>(key)));
}

TEST_F(RdbWire, KeySuccSendsTheKeyAsAUnionBeforeTheDataSet) {
    union_t next;
    rpckit::call_t call([&] { return client.rkeysucc(adset(), rvalue_t(s8("Abbot")), next).isnotnil(); });
    // An empty list holds neither key nor position, so the client gives a nil position, which its
    // callers take as the end of the keys.
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(variant_t())));
    EXPECT_FALSE(call.result());
    variant_t const arg = argof(m);
    // One key and the six strings of the data set. The key moves each string up by one, so the
    // province is at item 1.
    ASSERT_EQ(7u, arg.getcount());
    union_t key;
    ASSERT_TRUE(rdbrpc::getkey(arg, 0, key));
    EXPECT_EQ("Abbot", text(rpckit::heldas<string_t>(key)));
    EXPECT_EQ("ON", rpcitemtext(arg, 1));
}

TEST_F(RdbWire, DownloadSendsKeyCountAndDataSet) {
    variant_t rows;
    rpckit::call_t call([&] { return client.rdnldata(adset(), rvalue_t(s8("k")), 25, rows); });
    variant_t const got = listof({held(rvalue_t(s8("row1"))), held(rvalue_t(s8("row2")))});
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(listof({held(rvalue_t(got)), held(rvalue_t(kvn::bool1_t(true)))}))));
    EXPECT_TRUE(call.result());
    variant_t const arg = argof(m);
    // Key, row count, then the six strings of the data set: 1 + 1 + 6 = 8.
    ASSERT_EQ(8u, arg.getcount());
    EXPECT_EQ(25u, std::uint32_t(rpckit::heldas<kvn::xword_t>(arg[1])));
    EXPECT_EQ(2u, rows.getcount());
}

TEST_F(RdbWire, FindIndexSendsTheSecondKeyFirstAndNestedDataSets) {
    dsetname_t idx = adset(), data = adset();
    // The two data sets differ in the table name alone, so that name, item 5 of each nested list,
    // tells which one was sent first.
    idx.tblname = s8("index");
    data.tblname = s8("data");
    union_t value;
    rpckit::call_t call(
        [&] { return client.rfindindex(idx, rvalue_t(s8("first")), data, rvalue_t(s8("second")), value); });
    kvn::rpcmsg_t const m =
        serve(union_t(rvalue_t(listof({keyed(rvalue_t(s8("row"))), held(rvalue_t(kvn::bool1_t(true)))}))));
    EXPECT_TRUE(call.result());
    variant_t const arg = argof(m);
    // Unlike the other requests, the data sets are not spread out into strings here: two keys and
    // two nested lists make four items.
    ASSERT_EQ(4u, arg.getcount());
    union_t k;
    ASSERT_TRUE(rdbrpc::getkey(arg, 0, k));
    EXPECT_EQ("second", text(rpckit::heldas<string_t>(k)));
    ASSERT_TRUE(rdbrpc::getkey(arg, 1, k));
    EXPECT_EQ("first", text(rpckit::heldas<string_t>(k)));
    variant_t nested;
    ASSERT_TRUE(rdbrpc::getitem(arg, 2, kvn::lvalue_t(nested)));
    EXPECT_EQ("index", rpcitemtext(nested, 5));
    ASSERT_TRUE(rdbrpc::getitem(arg, 3, kvn::lvalue_t(nested)));
    EXPECT_EQ("data", rpcitemtext(nested, 5));
    EXPECT_EQ("row", text(rpckit::heldas<string_t>(value)));
}

TEST_F(RdbWire, VersionSendsOnePairNotAList) {
    client.sethostid(s8("host-7"));
    string_t tag;
    rpckit::call_t call([&] {
        tag = client.rgetversion();
        return true;
    });
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(s8("2008Q2A"))));
    ASSERT_TRUE(call.result());
    kvn::strstr_t const pair = rpckit::heldas<kvn::strstr_t>(m.arg);
    EXPECT_EQ("host-7", text(pair.getname()));
    // The test did not set this value, so the client supplies it. The function returns the
    // service's own text, "2008Q2A", and not the one it sent.
    EXPECT_EQ("2007Q1G", text(pair.getvalue()));
    EXPECT_EQ("2008Q2A", text(tag));
}

TEST_F(RdbWire, FetchBlockSendsOneTripleOf32BitNumbers) {
    kvn::buffer_t block;
    rpckit::call_t call([&] { return client.rfetchblock(kvn::strid_t(s8("update.zip"), 2), 3, 4096, block); });
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(kvn::buffer_t("abc", 3))));
    EXPECT_TRUE(call.result());
    kvn::triple_t const t = rpckit::heldas<kvn::triple_t>(m.arg);
    // The types are checked first because the service refuses a triple of another shape. The block
    // number and the length follow the file in the body and the tail.
    EXPECT_TRUE(t.hastypes(kvn::tid_strid, kvn::tid_xword, kvn::tid_xword));
    kvn::xword_t number = 0u, length = 0u;
    ASSERT_TRUE(t.getbodyval(kvn::lvalue_t(number), true));
    ASSERT_TRUE(t.gettailval(kvn::lvalue_t(length), true));
    EXPECT_EQ(3u, std::uint32_t(number));
    EXPECT_EQ(4096u, std::uint32_t(length));
    // Three bytes came where 4096 were asked for, and the call still succeeded. A caller must go
    // by the size of the block and not by the length it requested.
    EXPECT_EQ(3u, block.getsize());
}

TEST_F(RdbWire, SynchAndStatusSendTheirShapes) {
    variant_t nis = listof({held(rvalue_t(s8("5551234"))), held(rvalue_t(s8("bad")))});
    variant_t dnc;
    rpckit::call_t call([&] {
        return client.rsynch(0, kvn::strstr_t(s8("alice"), s8("sales")), kvn::strid_t(s8("west"), 0), nis, dnc);
    });
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(
        listof({held(rvalue_t(variant_t())), held(rvalue_t(variant_t())), held(rvalue_t(kvn::bool1_t(true)))}))));
    EXPECT_TRUE(call.result());
    variant_t const arg = argof(m);
    ASSERT_EQ(5u, arg.getcount());
    EXPECT_EQ(kvn::tid_xword, arg.gettypeof(0));
    EXPECT_EQ(kvn::tid_strstr, arg.gettypeof(1));
    EXPECT_EQ(kvn::tid_strid, arg.gettypeof(2));
    EXPECT_EQ(kvn::tid_variant, arg.gettypeof(3));
    // The list is both argument and result: it went out with two numbers and is replaced by the
    // empty list of the answer.
    EXPECT_EQ(0u, nis.getcount());

    // Each flag starts as the opposite of what the answer brings, so both must really be written
    // for the checks below to pass.
    bool a = true, b = false;
    rpckit::call_t status(
        [&] { return client.rstatus(kvn::strstr_t(s8("sales"), s8("")), rvalue_t(s8("5551234")), a, b); });
    kvn::rpcmsg_t const s =
        serve(union_t(rvalue_t(listof({held(rvalue_t(kvn::bool1_t(false))), held(rvalue_t(kvn::bool1_t(true))),
                                       held(rvalue_t(kvn::bool1_t(true)))}))));
    EXPECT_TRUE(status.result());
    variant_t const sarg = argof(s);
    ASSERT_EQ(4u, sarg.getcount());
    EXPECT_EQ(kvn::tid_bool1, sarg.gettypeof(2));
    // The request carries the value a had before the call, true; the answer then turns it to
    // false.
    EXPECT_TRUE(rpckit::heldas<kvn::bool1_t>(sarg[2]));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
}

TEST_F(RdbWire, FailedRepliesGiveEachFunctionsFailureValue) {
    std::uint32_t count = 77;
    rpckit::call_t call([&] { return client.rkeycount(adset(), count); });
    // The reply carries a readable count of 5, but its phase says failed, so the value is ignored
    // and count stays at 77.
    serve(union_t(rvalue_t(kvn::xword_t(5u))), kvn::rph_failed);
    EXPECT_FALSE(call.result());
    EXPECT_EQ(77u, count);

    std::uint64_t size = 0;
    // Runs on the same connection as the failed call before it: a failed reply does not end the
    // link.
    rpckit::call_t sized([&] { return client.rquerysize(kvn::strid_t(s8("f"), 0), size); });
    // A size of another width is no answer.
    serve(union_t(rvalue_t(kvn::xword_t(5u))));
    EXPECT_FALSE(sized.result());

    inquiry_t q;
    q.name = s8("Ann");
    rpckit::call_t posted([&] { return client.rpostenquiry(q); });
    kvn::rpcmsg_t const m = serve(union_t(rvalue_t(s8("thanks"))));
    EXPECT_TRUE(posted.result());
    EXPECT_EQ("thanks", text(q.answer));
    // The inquiry goes out as six items with the name at item 1, and the answer's text is stored
    // in the same record.
    ASSERT_EQ(6u, argof(m).getcount());
    EXPECT_EQ("Ann", rpcitemtext(argof(m), 1));
}

// Sets up its own link because it needs a short time-out; with the fixture's limit the test would
// take ten seconds.
TEST(RdbWireTimeout, ASilentServiceEndsTheCallAtTheReadTimeOut) {
    rpckit::links_t links;
    auto link = links.connect();
    openclient_t client;
    client.setstream(link.client);
    client.setphrase(s8(phrase));
    client.setrtimeo(rpckit::millis(200));
    std::uint32_t count = 3;
    rpckit::call_t call([&] { return client.rkeycount(adset(), count); });
    kvn::rpcmsg_t m;
    // The request is taken off the wire and left unanswered, so the failure below comes from
    // waiting for the reply and not from sending.
    EXPECT_TRUE(rpckit::getmsg(link.accepted, m, phrase));
    EXPECT_FALSE(call.result());
    EXPECT_EQ(3u, count);
}

}  // namespace
