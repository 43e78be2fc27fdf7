// The dialling rules: cleaning, keypad letters, local and long-distance
// calls, refusals, prefixes and the calling-card digits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pholin.h"
#include "vocrakit.h"

namespace {

using namespace vocrakit;
using kvn::cgienv_t;

// A line with the usual settings of these cases: the area code dropped on
// local calls, long-distance prefix 1, both kinds of calls allowed, and the
// exchange 555 123 local. Extra fields join the form.
struct dialline_t {
    testline_t line;

    explicit dialline_t(std::initializer_list<std::pair<char const *, char const *>> extra = {}, bool modem = false) {
        cgienv_t env = form({{"ldprefix", "1"}, {"dlongd", ""}, {"dlocal", ""}});
        for (auto const & [name, value] : extra) EXPECT_TRUE(env.includepair(s8(name), s8(value)));
        EXPECT_TRUE(line.setenv(area({{"555", "123"}}), env, false));
        line.setflags(pholin_t::plf_supdev, modem);
    }
};

struct dialcase_t {
    char const * what;
    std::vector<std::pair<char const *, char const *>> extra;
    bool modem;
    char const * number;
    bool rules;
    bool ok;
    char const * dial;
};

TEST(Dialling, RulesTurnNumbersIntoDialStrings) {
    std::vector<std::pair<char const *, char const *>> const card = {
        {"glprefix", "9,"}, {"usebuddy", ""}, {"accessno", "18005550000"}};
    std::vector<std::pair<char const *, char const *>> cardpin = card;
    cardpin.push_back({"pincode", "4321"});
    dialcase_t const cases[] = {
        {"local drops the area", {}, false, "(555) 123-4567", true, true, "1234567"},
        {"long distance gets its prefix", {}, false, "555.987.6543", true, true, "15559876543"},
        {"a leading plus skips the rules", {}, false, "+1 555 987 6543", true, true, "15559876543"},
        {"a plus after a blank does not", {}, false, " +1 555 987 6543", true, true, "115559876543"},
        {"letters become keypad digits", {}, false, "1-800-SAMPLES", false, true, "18007267537"},
        {"lower-case letters too", {}, false, "1-800-samples", false, true, "18007267537"},
        {"short numbers are only cleaned", card, true, "12-345", true, true, "12345"},
        {"blanks and tabs at the ends go", {}, false, "\t 555 987 6543\r\n", true, true, "15559876543"},
        {"other characters stay", {}, false, "*70,555#987", false, true, "*70,555#987"},
        {"local kept whole with usearea", {{"usearea", ""}}, false, "555 123 4567", true, true, "5551234567"},
        {"local refused", {}, false, "(555) 123-4567", true, false, "5551234567"},
        {"card: access number, pause, prefix", card, true, "555.987.6543", true, true, "18005550000,,9,15559876543"},
        {"card with a PIN", cardpin, true, "555.987.6543", true, true, "18005550000,,4321,,9,15559876543"},
        {"card digits never on local calls", cardpin, true, "(555) 123-4567", true, true, "9,1234567"},
        {"no card digits without a modem", cardpin, false, "555.987.6543", true, true, "15559876543"},
        {"suffixes", {{"ldpostfix", "#"}, {"glpostfix", "!"}}, true, "555 987 6543", true, true, "15559876543#!"},
    };
    for (dialcase_t const & c : cases) {
        SCOPED_TRACE(c.what);
        testline_t line;
        // Local calls are allowed by the field "dlocal"; one case leaves it out.
        cgienv_t env = form({{"ldprefix", "1"}, {"dlongd", ""}});
        if (std::string(c.what) != "local refused") {
            EXPECT_TRUE(env.includepair(s8("dlocal"), s8("")));
        }
        for (auto const & [name, value] : c.extra) EXPECT_TRUE(env.includepair(s8(name), s8(value)));
        ASSERT_TRUE(line.setenv(area({{"555", "123"}}), env, false));
        line.setflags(pholin_t::plf_supdev, c.modem);
        kvn::string_t number = s8(c.number);
        EXPECT_EQ(c.ok, line.doxform(number, c.rules));
        EXPECT_EQ(c.dial, plain(number));
    }
}

TEST(Dialling, LongDistanceRefusedWithoutItsField) {
    testline_t line;
    ASSERT_TRUE(line.setenv(area({{"555", "123"}}), form({{"dlocal", ""}}), false));
    kvn::string_t number = s8("555-987-6543");
    EXPECT_FALSE(line.doxform(number, true));
    EXPECT_EQ("5559876543", plain(number));
    number = s8("555-123-4567");
    EXPECT_TRUE(line.doxform(number, true));
    EXPECT_EQ("1234567", plain(number));
}

TEST(Dialling, CharactersAreTakenAsBytes) {
    dialline_t d;
    // A wide character keeps its low eight bits: U+0135 becomes 0x35, "5".
    kvn::string_t number = kvn::string_t(kvn::strhdl_t(u"555\u0135879876", 2, 20));
    EXPECT_TRUE(d.line.doxform(number, false));
    EXPECT_EQ("5555879876", plain(number));
    EXPECT_EQ(1u, kvn::string_t(number).getwidth());
}

TEST(Dialling, IsLocalNumberUsesTheNumberUncleaned) {
    dialline_t d;
    EXPECT_TRUE(d.line.islocalno(s8("555")));
    EXPECT_TRUE(d.line.islocalno(s8("5551234567")));
    EXPECT_FALSE(d.line.islocalno(s8("555-123-4567")));
    EXPECT_FALSE(d.line.islocalno(s8("5559876543")));
}

TEST(Dialling, MaskHidesOnlyThePin) {
    dialline_t d({{"glprefix", "9,"}, {"usebuddy", ""}, {"accessno", "1800"}, {"pincode", "4321"}}, true);
    kvn::string_t number = s8("555.987.6543");
    ASSERT_TRUE(d.line.doxform(number, true));
    EXPECT_EQ("1800,,****,,9,15559876543", plain(d.line.maskdial(number)));
    // A number that merely holds the PIN's digits is shown as it is.
    EXPECT_EQ("9,5554321", plain(d.line.maskdial(s8("9,5554321"))));
    dialline_t nopin({{"usebuddy", ""}, {"accessno", "1800"}}, true);
    EXPECT_EQ("1800,,15559876543", plain(nopin.line.maskdial(s8("1800,,15559876543"))));
}

}  // namespace
