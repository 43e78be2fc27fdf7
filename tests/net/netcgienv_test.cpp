// Lists of CGI names and values: query strings, form bodies and cookie
// headers parsed into pairs (escaped separators included), look-ups and
// trimming, joining back into text, the bound on pairs from outside, the
// comparison and the packed form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "adt/time/adtclk.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "net/netcgi.h"
#include "netkit.h"

using namespace kvn;
using netkit::s16;
using netkit::s8;
using netkit::text;

namespace {

using pairs_t = std::vector<std::pair<std::string, std::string>>;

// The pairs of a list: names, and values as getvalueat answers them.
pairs_t pairsof(cgienv_t const & env) {
    // Positions run in list order and a name that occurs twice yields two entries, so comparing
    // the result checks order and repeats too. The values come through getvalueat, which trims
    // them, so blanks at the ends of a value don't show up in these comparisons.
    pairs_t out;
    for (pos_t p = env.getfirstpos(); p.isnotnil(); p = env.getnextpos(p))
        out.emplace_back(text(env.getnameat(p)), text(env.getvalueat(p)));
    return out;
}

// The name separator is fixed to "=" here, and only the pair separator varies between query
// strings and cookie headers. With encoded false the source is taken as plain text, so its escapes
// aren't resolved.
pairs_t parsed(char const * source, bool encoded, char const * pairsep = "&") {
    return pairsof(cgienv_t(cgitext_t(s8(source), encoded), s8("="), s8(pairsep)));
}

// A process variable set for the length of a test.
class setvar_t {
public:
    // The old value must be read before the new one is set, or the destructor would put the test's
    // own value back.
    setvar_t(char const * name, char const * value) : name_(s8(name)) {
        had_ = sysenv_t::getvar(name_, old_);
        EXPECT_TRUE(sysenv_t::setvar(name_, s8(value)));
    }
    // A variable that didn't exist before is deleted rather than set to an empty text, since a
    // program can tell the two apart. The casts to void drop the results and give both branches of
    // the conditional the same type.
    ~setvar_t() { had_ ? (void)sysenv_t::setvar(name_, old_) : (void)sysenv_t::delvar(name_); }

private:
    // old_ counts only when had_ is true. Otherwise there was nothing to restore.
    string_t name_, old_;
    bool had_;
};

}  // namespace

TEST(CgiEnv, ParsesQueryStringsAndFormBodies) {
    struct case_t {
        char const * source;
        pairs_t pairs;
    };
    // The first entry spells out case_t so that the loop can deduce the element type of the braced
    // list. The entries after it can then be bare braces.
    for (case_t const & c : {
             // A name with no "=" still makes a pair, with an empty value, while a piece with an
             // empty name, as in "=x", makes none. Repeated names are kept as separate pairs, in
             // source order.
             case_t{"a=1&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
             {"=x&y=2", {{"y", "2"}}},
             {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
             {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
             {"", {}},
             {"&&&", {}},
             // Everything after the first "=" is the value: nothing is cut.
             {"a=1=2", {{"a", "1=2"}}},
             {"k==v", {{"k", "=v"}}},
             // Escaped separators never split.
             {"a%3Db=c%26d", {{"a=b", "c&d"}}},
             {"+x=%2B", {{" x", "+"}}},
             {"q=caf%C3%A9+au+lait", {{"q", "caf\xe9 au lait"}}},
             {"n=100%&m=%zz", {{"n", "100%"}, {"m", "%zz"}}},
         })
        EXPECT_EQ(c.pairs, parsed(c.source, true)) << c.source;
}

// The separators still split such a source, at the "=" here, but "%20" and "+" stay as literal
// characters instead of turning into blanks.
TEST(CgiEnv, TakesADecodedSourceAsItStands) { EXPECT_EQ((pairs_t{{"a%20b", "1+2"}}), parsed("a%20b=1+2", false)); }

// Cookie headers part their pairs by ";" and a blank: the names lose the
// blanks around them, and values holding "=" stay whole.
TEST(CgiEnv, ParsesCookieHeaders) {
    EXPECT_EQ((pairs_t{{"x", "1"}, {"y", "2"}}), parsed("x=1; y=2", true, ";"));
    // After the last ";" only a blank is left, and it makes no pair. The name ends at the first
    // "=", so "AB==" and "a=b" come through as values.
    EXPECT_EQ((pairs_t{{"sid", "AB=="}, {"t", "a=b"}}), parsed(" sid=AB==;  t=a=b ; ", true, ";"));
    // Only literal blanks go: an escaped one is part of the name.
    EXPECT_EQ((pairs_t{{" x", "1"}}), parsed(" %20x =1", true, ";"));
    cgienv_t const jar(cgitext_t(s8("x=1; y=2"), true), s8("="), s8(";"));
    EXPECT_TRUE(jar.hasname(s8("y")));
    EXPECT_FALSE(jar.hasname(s8(" y")));
}

TEST(CgiEnv, AnswersValuesTrimmedButFindsThemUntrimmed) {
    cgienv_t env;
    // The value is stored with its blank, tab, no-break space and line break. Trimming happens
    // when getvalueof or getvalueat answers, and it covers all of these characters.
    ASSERT_TRUE(env.includepair(s8("k"), s16(u" v\t\u00a0\r\n")));
    ASSERT_TRUE(env.includepair(s8("k"), s8("second")));
    ASSERT_TRUE(env.includename(s8("flag")));
    EXPECT_EQ("v", text(env.getvalueof(s8("k"))));
    EXPECT_EQ("v", text(env.getvalueat(env.getfirstpos())));
    // Look-ups by value compare the stored text, so the trimmed "v" that getvalueof has just
    // answered isn't found. Only the full untrimmed text leads back to the first position.
    EXPECT_TRUE(env.findvalue(s8("v")).isnil());
    EXPECT_FALSE(env.hasvalue(s8("v")));
    EXPECT_EQ(env.getfirstpos(), env.findvalue(s16(u" v\t\u00a0\r\n")));
    EXPECT_TRUE(env.hasvalue(s8("second")));
    // A name with an empty value and a name that isn't in the list both answer an empty text. A
    // caller who has to tell them apart needs hasname or findname.
    EXPECT_EQ("", text(env.getvalueof(s8("flag"))));
    EXPECT_EQ("", text(env.getvalueof(s8("missing"))));
    // Names are compared with case, so "K" doesn't match the stored "k".
    EXPECT_TRUE(env.findname(s8("K")).isnil());
    EXPECT_EQ(3u, env.getcount());
}

TEST(CgiEnv, ChangesPairsInPlace) {
    cgienv_t env(cgitext_t(s8("a=1&b=2&a=3"), true), s8("="), s8("&"));
    // Only the first pair of that name changes: a=1 becomes a=x, while the later a=3 stays.
    env.setvalueof(s8("a"), s8("x"));
    env.setnameat(env.getnextpos(env.getfirstpos()), s8("c"));
    EXPECT_EQ((pairs_t{{"a", "x"}, {"c", "2"}, {"a", "3"}}), pairsof(env));
    // A value given as encoded text is stored as plain text all the same.
    env.setvalueat(env.getfirstpos(), cgitext_t(s8("y"), true));
    EXPECT_EQ("y", text(env.getvalueof(s8("a"))));
    // Setting a value never adds a pair. An unknown name raises the same error as a nil position,
    // and the comparison after both calls shows that the list is unchanged.
    EXPECT_RAISES(err_position, env.setvalueof(s8("missing"), s8("x")));
    EXPECT_RAISES(err_position, env.setnameat(pos_t(), s8("x")));
    EXPECT_EQ((pairs_t{{"a", "y"}, {"c", "2"}, {"a", "3"}}), pairsof(env));
    cgienv_t other(cgitext_t(s8("z=9"), true), s8("="), s8("&"));
    env += other;
    EXPECT_EQ("9", text(env.getvalueof(s8("z"))));
}

TEST(CgiEnv, RaisesForAValueThatIsNoString) {
    cgienv_t env;
    property_t number(s8("n"));
    std::int32_t const seven = 7;
    number.setdatav(rvalue_t(seven));
    // The property is added through addprop because includepair takes texts, and the test needs a
    // pair whose value is a 32-bit integer.
    pos_t const at = env.addprop(number, 0);
    EXPECT_RAISES(err_type, env.getvalueat(at));
    EXPECT_RAISES(err_type, env.getvalueof(s8("n")));
    // Searching by value passes over the number and answers false, where reading that same value
    // raises err_type.
    EXPECT_FALSE(env.hasvalue(s8("7")));
}

TEST(CgiEnv, JoinsPairsIntoEncodedText) {
    cgienv_t env;
    env.includepair(s8("a b"), s8("1"));
    env.includename(s8("c"));
    env.includepair(s8("d"), s8(" x&y=z "));
    // A blank becomes "%20" here, not "+", and a name with an empty value is written without "=".
    // The blanks around " x&y=z " are missing from the joined text, so a join carries trimmed
    // values.
    cgitext_t const joined = env.getastext(s8("="), s8("&"));
    EXPECT_TRUE(joined.isencoded());
    EXPECT_EQ("a%20b=1&c&d=x%26y%3Dz", text(joined));
    EXPECT_TRUE(cgienv_t().getastext(s8("="), s8("&")).isempty());
}

// Separators made of characters that encoding leaves alone are escaped
// inside names and values too, so a join never stops short and always
// reads back into the same pairs.
TEST(CgiEnv, JoinsWithAnySeparatorsWithoutLosingPairs) {
    cgienv_t env;
    env.includepair(s8("a:b"), s8("c/d"));
    env.includepair(s8("e"), s8("f"));
    // The ":" in the name becomes "%3A" and the "/" in the value "%2F", so the bare ones left in
    // the text are all separators.
    cgitext_t const joined = env.getastext(s8(":"), s8("/"));
    EXPECT_EQ("a%3Ab:c%2Fd/e:f", text(joined));
    cgienv_t const back(joined, s8(":"), s8("/"));
    EXPECT_EQ(pairsof(env), pairsof(back));
    // The same pairs joined with "=" and "&" keep their ":" and "/" bare, because only the
    // separators in use get the extra escaping.
    EXPECT_EQ("a:b=c/d&e=f", text(env.getastext(s8("="), s8("&"))));
    // A separator that could stand inside an escape cannot be told from one.
    for (char const * bad : {"%", "2", "A", "x%"}) {
        // Take "%2A": its characters are the very ones refused here. One such character is enough,
        // as "x%" shows, and the rule holds for both separators.
        EXPECT_RAISES(err_range, env.getastext(s8(bad), s8("&")));
        EXPECT_RAISES(err_range, env.getastext(s8("="), s8(bad)));
    }
    EXPECT_EQ("a:b_c/d;e_f", text(env.getastext(s8("_"), s8(";"))));
}

TEST(CgiEnv, EveryJoinReadsBackIntoTheSamePairs) {
    // The fixed seed makes each run draw the same texts, so a failure can be repeated.
    std::mt19937 rng(4121);
    // The alphabet mixes the separators of all three rounds below with "%", "+", blanks and
    // characters that need one, two and four bytes.
    std::u32string const alphabet = U"ab=&;+% \t:/\u00e9\u20ac\U0001F600";
    auto randomtext = [&](bool name) {
        std::u32string s;
        // A name has one to six characters and a value none to five, since an empty value survives
        // the trip but an empty name doesn't.
        std::uint32_t const n = rng() % 6 + (name ? 1 : 0);
        for (std::uint32_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        // A name made only of blanks would be trimmed to nothing below, and its pair would then
        // vanish when read back. The added letter keeps it a name.
        if (name && s.find_first_not_of(U" \t") == std::u32string::npos) s += U'n';
        return netkit::fromcodes(s, 4);
    };
    for (std::uint32_t round = 0; round < kvntest::scaled(400); ++round) {
        cgienv_t env;
        std::uint32_t const n = rng() % 5;
        for (std::uint32_t i = 0; i < n; ++i) {
            string_t name = randomtext(true);
            name.trimin(s8(" "));  // literal blanks around names go when parsed
            env.includepair(name, randomtext(false));
        }
        for (auto const & seps : {std::pair{"=", "&"}, std::pair{"=", ";"}, std::pair{":", "/"}}) {
            cgienv_t const back(env.getastext(s8(seps.first), s8(seps.second)), s8(seps.first), s8(seps.second));
            // Both sides go through pairsof, so values compare trimmed. A join drops the blanks
            // around a value, and a comparison of the stored texts would fail on them.
            ASSERT_EQ(pairsof(env), pairsof(back)) << text(env.getastext(s8(seps.first), s8(seps.second)));
        }
    }
}

TEST(CgiEnv, KeepsTheSeparatorsItWasMadeWith) {
    cgienv_t env(cgitext_t(s8("a=1;b=2"), true), s8("="), s8(";"));
    EXPECT_EQ("=", text(env.getnamesep()));
    EXPECT_EQ(";", text(env.getpairsep()));
    EXPECT_EQ("a=1;b=2", text(env.getastext()));
    // includehtml takes no separators and splits by the ones the list holds, here "=" and ";". It
    // adds to the pairs already there, and the escaped "%3B" becomes the value ";" instead of a
    // split.
    ASSERT_TRUE(env.includehtml(cgitext_t(s8("c=3;d=%3B"), true)));
    EXPECT_EQ((pairs_t{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", ";"}}), pairsof(env));
    // makefrom replaces the pairs and the separators together, so a later getastext() without
    // arguments would join with "&".
    ASSERT_TRUE(env.makefrom(cgitext_t(s8("x=1&y=2"), true), s8("="), s8("&")));
    EXPECT_EQ((pairs_t{{"x", "1"}, {"y", "2"}}), pairsof(env));
    EXPECT_EQ("&", text(env.getpairsep()));
    EXPECT_TRUE(cgienv_t().getnamesep().isempty());
    env.setcaption(s8("form"));
    EXPECT_EQ("form", text(env.getcaption()));
}

// A text from outside brings at most maxpairs pairs: one with more is
// refused whole and the list stays as it was.
TEST(CgiEnv, RefusesATextOfTooManyPairs) {
    std::string most;
    // Each round adds one pair with its separator, so the text holds exactly maxpairs pairs and
    // ends in an empty piece. That is the largest text accepted, and one more "k=v" goes over the
    // bound.
    for (std::uint32_t i = 0; i < cgienv_t::maxpairs; ++i) most += "k=v&";
    cgienv_t env(cgitext_t(s8("a=1"), true), s8("="), s8("&"));
    ASSERT_TRUE(env.makefrom(cgitext_t(s8(most.c_str()), true), s8("="), s8("&")));
    EXPECT_EQ(cgienv_t::maxpairs, env.getcount());
    std::string const over = most + "k=v";
    cgienv_t kept(cgitext_t(s8("a=1"), true), s8("="), s8("&"));
    EXPECT_FALSE(kept.makefrom(cgitext_t(s8(over.c_str()), true), s8("="), s8("&")));
    EXPECT_FALSE(kept.includehtml(cgitext_t(s8(over.c_str()), true)));
    ASSERT_EQ(1u, kept.getcount());
    EXPECT_EQ((pairs_t{{"a", "1"}}), pairsof(kept));
    // A constructor has no result to report the refusal with, so the list simply comes out empty.
    EXPECT_EQ(0u, cgienv_t(cgitext_t(s8(over.c_str()), true), s8("="), s8("&")).getcount());
    // Empty pieces are no pairs and do not count.
    std::string const sparse = std::string(3 * cgienv_t::maxpairs, '&') + "a=1";
    EXPECT_EQ(1u, cgienv_t(cgitext_t(s8(sparse.c_str()), true), s8("="), s8("&")).getcount());
}

TEST(CgiEnv, FillsFromTheQueryStringAndTheCookiesOfACgiProgram) {
    // The three variables are set before cgi is made and, being declared first, are restored only
    // after it is gone.
    setvar_t const query("QUERY_STRING", "q=a+b&page=2");
    setvar_t const cookie("HTTP_COOKIE", "sid=0A1B; theme=dark");
    setvar_t const method("REQUEST_METHOD", "GET");
    cgiweb_t const cgi;
    EXPECT_EQ((pairs_t{{"q", "a b"}, {"page", "2"}}), pairsof(cgienv_t(cgk_querystring, cgi)));
    EXPECT_EQ((pairs_t{{"sid", "0A1B"}, {"theme", "dark"}}), pairsof(cgienv_t(cgk_httpcookie, cgi)));
    // The request method is GET, so there is no form body and the list is empty.
    EXPECT_EQ(pairs_t{}, pairsof(cgienv_t(cgk_poststring, cgi)));
    cgienv_t kept(cgitext_t(s8("a=1"), true), s8("="), s8("&"));
    // These keys don't stand for a list of pairs, and 99 lies outside the named keys. makefrom
    // answers false for each and keeps the pairs it had.
    for (cgikey_t other : {cgk_unknown, cgk_requestmethod, cgk_contenttype, cgikey_t(99)})
        EXPECT_FALSE(kept.makefrom(other, cgi)) << other;
    EXPECT_EQ((pairs_t{{"a", "1"}}), pairsof(kept));
}

TEST(CgiEnv, ComparesCaptionsThenPairs) {
    auto list = [](char const * source) { return cgienv_t(cgitext_t(s8(source), true), s8("="), s8("&")); };
    struct case_t {
        cgienv_t a, b;
        cmp_t expected;
    };
    // The captioned list holds a=1, which sorts before b=1 by its pairs. It still compares greater
    // in the last case, because the captions are compared first.
    cgienv_t captioned = list("a=1");
    captioned.setcaption(s8("z"));
    // Separators take no part: a=1 split by "=" equals a:1 split by ":". When one list begins with
    // all the pairs of the other, the shorter one is less.
    for (case_t const & c : {
             case_t{list("a=1&b=2"), list("a=1&b=2"), cmp_eq},
             {list("a=1"), cgienv_t(cgitext_t(s8("a:1"), true), s8(":"), s8(";")), cmp_eq},
             {list("a=1"), list("a=2"), cmp_lt},
             {list("a=1"), list("b=1"), cmp_lt},
             {list("a=1"), list("a=1&b=2"), cmp_lt},
             {list(""), list("a="), cmp_lt},
             {list("b=1"), captioned, cmp_lt},
         }) {
        EXPECT_EQ(c.expected, cgienv_t::compare(c.a, c.b).getcmp());
        EXPECT_EQ((~bias_t(c.expected)).getcmp(), cgienv_t::compare(c.b, c.a).getcmp());
    }
}

TEST(CgiEnv, PacksTheBlockThenBothSeparators) {
    cgienv_t env(cgitext_t(s8("a=1&b=x%20y"), true), s8("="), s8("&"));
    env.setcaption(s8("form"));
    packetbuf_t pb(bo_big, true);
    // With false as the second argument nothing is written and the answer is false.
    EXPECT_FALSE(env.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(env.serialize(pb, true));
    packetbuf_t expected(bo_big, true);
    // Seen as its base environ_t, the list writes just the block with its caption. Appending the
    // two separators by hand must then give the same bytes, which pins the order of the packed
    // form.
    ASSERT_TRUE(static_cast<environ_t const &>(env).serialize(expected, true));
    ASSERT_TRUE(s8("=").serialize(expected, true));
    ASSERT_TRUE(s8("&").serialize(expected, true));
    EXPECT_TRUE(pb == expected);
    cgienv_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(back == env);
    EXPECT_EQ("form", text(back.getcaption()));
    EXPECT_EQ("a=1&b=x%20y", text(back.getastext()));
}

// A packed block whose pairs could not be answered (a value that is no
// string, more than one property a node) is refused, the list unchanged.
TEST(CgiEnv, RefusesAPackedBlockThatHoldsNoPairs) {
    cgienv_t kept(cgitext_t(s8("a=1"), true), s8("="), s8("&"));
    // Every attempt reads into the same kept list, so one check at the end covers them all. The
    // lambda answers true when the packet was refused, and it also checks that the read position
    // stayed at 0.
    auto refused = [&](environ_t const & block) {
        packetbuf_t pb(bo_big, true);
        EXPECT_TRUE(block.serialize(pb, true));
        EXPECT_TRUE(s8("=").serialize(pb, true));
        EXPECT_TRUE(s8("&").serialize(pb, true));
        std::uint32_t pos = 0;
        bool const read = kept.deserialize(pb, pos);
        EXPECT_EQ(0u, pos);
        return !read;
    };
    environ_t numbers(path_t(), 1);
    property_t number(s8("n"));
    std::int32_t const seven = 7;
    number.setdatav(rvalue_t(seven));
    numbers.addprop(number, 0);
    EXPECT_TRUE(refused(numbers));
    // The value here is a proper string. What makes the block unacceptable is its two properties a
    // node.
    environ_t wide(path_t(), 2);
    property_t pair(s8("p"));
    pair.setdatav(rvalue_t(s8("v")));
    wide.addprop(pair, 0);
    EXPECT_TRUE(refused(wide));
    EXPECT_EQ((pairs_t{{"a", "1"}}), pairsof(kept));
    // Cut anywhere, a good packet is refused as well.
    packetbuf_t whole(bo_big, true);
    ASSERT_TRUE(kept.serialize(whole, true));
    // The loop tries every proper prefix, from one byte up to one byte short of the whole packet.
    for (std::uint32_t n = 1; n < whole.getsize(); ++n) {
        packetbuf_t cut(whole, 0, n);
        cut.setorder(bo_big);
        cgienv_t target;
        std::uint32_t pos = 0;
        bool read = false;
        // Reading a cut packet may answer false or raise. In the second case the assignment never
        // happens, so read keeps its false and both outcomes pass the same check.
        kvntest::raisedcode([&] { read = target.deserialize(cut, pos); });
        EXPECT_FALSE(read) << n;
        EXPECT_EQ(0u, pos) << n;
    }
}
