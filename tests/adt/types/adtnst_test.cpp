// Number formats and number text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "adt/types/adtnst.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

// The tables below hold plain C strings, so the format type is built here in one place from a
// null-terminated literal.
nstrfmt_t fmt(char const * f) { return nstrfmt_t(strhdl_t::init(f, 1, 0)); }

using textkit::std8;

// The parameter type picks the constructor: fi hands over a signed 32-bit integer and ff a double.
// An unsigned conversion therefore still starts from a signed value, which is why "%u" of -1 is
// expected as 4294967295.
std::string fi(char const * f, std::int32_t v) { return std8(nstring_t(fmt(f), v)); }
std::string ff(char const * f, double v) { return std8(nstring_t(fmt(f), v)); }

}  // namespace

// The fields run flags, width, precision, size modifier, letter, with a dot before precision and
// another before the modifier: "%5.1.4o" is width 5, precision 1, four-byte integer. An empty
// precision between two dots counts as 0, while a format without a dot gives noprecision. The
// meaning of "#" depends on the letter: a prefix for x, a kept point for e and G, nothing for d.
// Text after the letter is ignored, as "%bxyz" shows.
TEST(NumberFormat, ParsesFlagsFieldsModifiersAndLetters) {
    struct {
        char const * f;
        std::uint32_t flags, width, precision;
        nstrmod_t mod;
        nstrout_t out;
    } const cases[] = {
        {"%d", 0, 0, nstrfmt_t::noprecision, nsm_int, nso_dec},
        {"%-+ 0#12.5x", nsf_left | nsf_plus | nsf_blank | nsf_zeros | nsf_prefix, 12, 5, nsm_int, nso_hex},
        {"%..1d", 0, 0, 0, nsm_int1, nso_dec},
        {"%.3.2u", 0, 0, 3, nsm_int2, nso_udec},
        {"%5.1.4o", 0, 5, 1, nsm_int4, nso_oct},
        {"%.2.4f", 0, 0, 2, nsm_float4, nso_fix},
        {"%..8e", 0, 0, 0, nsm_float8, nso_exp},
        {"%#e", nsf_point, 0, nstrfmt_t::noprecision, nsm_float, nso_exp},
        {"%g", nsf_strip, 0, nstrfmt_t::noprecision, nsm_float, nso_gen},
        {"%#G", nsf_point, 0, nstrfmt_t::noprecision, nsm_float, nso_ugen},
        {"%#d", 0, 0, nstrfmt_t::noprecision, nsm_int, nso_dec},
        {"%bxyz", 0, 0, nstrfmt_t::noprecision, nsm_int, nso_bin},
        {"%X", 0, 0, nstrfmt_t::noprecision, nsm_int, nso_uhex},
        {"%E", 0, 0, nstrfmt_t::noprecision, nsm_float, nso_uexp},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.f);
        // The outputs start with 99, which no row expects, so a flags, width or precision field
        // that parse forgets to write shows up as a mismatch rather than passing on a leftover
        // zero.
        std::uint32_t flags = 99, width = 99, precision = 99;
        nstrmod_t mod = nsm_int1;
        nstrout_t out = nso_bin;
        ASSERT_TRUE(fmt(c.f).parse(flags, width, precision, mod, out));
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.width, width);
        EXPECT_EQ(c.precision, precision);
        EXPECT_EQ(c.mod, mod);
        EXPECT_EQ(c.out, out);
    }
}

// There are two kinds of refusal. A text that is empty, a lone percent sign or does not begin with
// one returns false, so a caller can fall back on another format. A text that goes on after the
// percent sign but never reaches a known letter raises err_format. "%%" belongs to the second
// kind: it is no escape for a literal percent sign.
TEST(NumberFormat, RefusesTextsThatAreNoFormat) {
    std::uint32_t flags, width, precision;
    nstrmod_t mod;
    nstrout_t out;
    EXPECT_FALSE(fmt("").parse(flags, width, precision, mod, out));
    EXPECT_FALSE(fmt("%").parse(flags, width, precision, mod, out));
    EXPECT_FALSE(fmt("d%").parse(flags, width, precision, mod, out));
    for (char const * bad : {"%k", "%5", "%-", "%.2.", "%s", "%%"}) {
        SCOPED_TRACE(bad);
        EXPECT_RAISES(err_format, fmt(bad).parse(flags, width, precision, mod, out));
    }
    // Fields that would ask for gigabytes of text.
    EXPECT_RAISES(err_format, fmt("%99999999999d").parse(flags, width, precision, mod, out));
    // 70000 fits easily in 32 bits, unlike the width before it, so the refusal comes from a limit
    // on the field and not just from a check for overflow. Widths and precisions of 1000 must
    // still pass, as the last test of this group needs them.
    EXPECT_RAISES(err_format, fmt("%.70000f").parse(flags, width, precision, mod, out));
}

// These calls pass flags, width, precision, modifier and output directly and never go through
// parse, so the formatting routines must do their own checking. That covers numbers outside the
// enumerations, a float modifier on an integer value, and a width of 70000.
TEST(NumberFormat, UnknownConversionsAndModifiersRaise) {
    nstring_t n;
    EXPECT_RAISES(err_format, n.fmti(1, 0, 0, 0, nsm_int, nstrout_t(12)));
    EXPECT_RAISES(err_format, n.fmti(1, 0, 0, 0, nstrmod_t(5), nso_dec));
    EXPECT_RAISES(err_format, n.fmti(1, 0, 0, 0, nsm_float, nso_dec));
    EXPECT_RAISES(err_format, n.fmtf(1.0, 0, 0, 0, nstrmod_t(0x40000), nso_fix));
    EXPECT_RAISES(err_format, n.fmti(1, 0, 70000, 0, nsm_int, nso_dec));
}

// A size modifier cuts the value before conversion: 0x1FF as one byte is 0xFF, which "%..1d" reads
// as -1 and "%..1x" as ff. Zero fill counts digits alone, so "%05d" of -42 is five digits plus the
// sign, six characters, while blank fill counts the sign: "%8.3d" of -7 is eight characters. A
// minus flag overrides the zero flag, and "%#8.4o" adds no further 0 when the precision already
// supplies one.
TEST(NumberFormat, FormatsIntegers) {
    struct {
        char const * f;
        std::int32_t v;
        char const * text;
    } const cases[] = {
        {"%d", 42, "42"},
        {"%.0d", 0, ""},
        {"%-5d", 42, "42   "},
        {"% d", 5, " 5"},
        {"%+d", 5, "+5"},
        {"%u", -1, "4294967295"},
        {"%05d", -42, "-00042"},
        {"%+02d", 5, "+05"},
        {"%-05d", 7, "7    "},
        {"%8.3d", -7, "    -007"},
        {"%#o", 8, "010"},
        {"%#8.4o", 8, "    0010"},
        {"%#o", 0, "0"},
        {"%..1d", 0x1FF, "-1"},
        {"%..2d", 0x18000, "-32768"},
        {"%02X", 10, "0A"},
        {"%0.8X", 0xDEAD, "0000DEAD"},
        {"%x", -1, "ffffffff"},
        {"%#x", 0, "0x0"},
        {"%#X", 255, "0XFF"},
        {"%b", 5, "101"},
        {"%#b", 5, "0b101"},
        {"%#b", 0, "0b0"},
        {"%b", 0, "0"},
        {"%d", -2147483647 - 1, "-2147483648"},
        // Unsigned conversions take the cut value unsigned.
        {"%..1x", 0x1FF, "ff"},
        {"%..2u", -1, "65535"},
        {"%..1o", 0x1FF, "377"},
        {"%..4x", -1, "ffffffff"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(c.text, fi(c.f, c.v));
    }
    // A number text built without a format or value is empty, not "0".
    EXPECT_EQ("", std8(nstring_t()));
}

// Float padding differs from the integer rules: "%08.2f" of -1.5 is "-0001.50", eight characters
// with the sign counted, and blanks go between the sign and the digits. "%10g" of 0.5 first
// becomes "0.500000" with two blanks before it, and stripping the zeros then leaves just five
// characters. Rounding may carry into the exponent, so "%.0e" of 9.6 is "1e+001". Negative zero
// loses its sign.
TEST(NumberFormat, FormatsFloats) {
    struct {
        char const * f;
        double v;
        char const * text;
    } const cases[] = {
        {"%f", 3.14159, "3.141590"},
        {"%e", 12345.678, "1.234568e+004"},
        {"%E", 0.000123, "1.230000E-004"},
        {"%g", 123.456, "123.456"},
        {"%g", 1e10, "1e+010"},
        {"%.0f", 0.5, "1"},
        {"%#.0f", 3.0, "3."},
        {"%0.10f", 1.0 / 3.0, "0.3333333333"},
        {"%8.2f", -1.5, "-   1.50"},
        {"%08.2f", -1.5, "-0001.50"},
        {"%-8.2f|", -1.5, "-1.50   "},
        {"%+.1f", 2.0, "+2.0"},
        {"% .1f", 2.0, " 2.0"},
        {"%g", 100000.0, "100000"},
        {"%g", 1000000.0, "1e+006"},
        {"%g", 0.0, "0"},
        {"%g", 0.001234, "0.001234"},
        {"%g", 0.0001234, "0.0001234"},
        {"%g", 0.00001234, "1.234e-005"},
        {"%#g", 1.5, "1.50000"},
        {"%G", 1e-10, "1E-010"},
        {"%.3f", 1e-10, "0.000"},
        {"%f", 1e20, "100000000000000000000.000000"},
        {"%f", -0.0, "0.000000"},
        {"%f", 0.0, "0.000000"},
        {"%e", 0.0, "0.000000e+000"},
        {"%.0e", 9.6, "1e+001"},
        {"%e", 1e-300, "1.000000e-300"},
        {"%.2.4f", 0.1, "0.10"},
        {"%10g", 0.5, "  0.5"},  // padded before the zeros are stripped
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(c.text, ff(c.f, c.v));
    }
}

TEST(NumberFormat, ValuesWithoutDigitsGiveTheEmptyText) {
    double const inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ("", ff("%f", inf));
    EXPECT_EQ("", ff("%e", -inf));
    EXPECT_EQ("", ff("%g", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ("", ff("%..4f", 1e300));  // infinite in single precision
    nstring_t n(fmt("%f"), inf);
    // The size estimate agrees with the empty text: an infinite value needs no room at all.
    EXPECT_EQ(0u, n.getmaxbsz(0, 0, 6, nsm_float, nso_fix));
}

// One object holds a value together with its stored format, and the steps here build on each
// other: a call that names a new format changes what the later calls use.
TEST(NumberFormat, FormsOfTheValue) {
    nstring_t n(fmt("%d"), -7);
    EXPECT_FALSE(n.isfloat());
    EXPECT_EQ(-7, n.getasint());
    EXPECT_EQ("-7", std8(n.fmt()));
    EXPECT_EQ(4u, n.getmaxbsz(0, 4, nstrfmt_t::noprecision, nsm_int, nso_dec));
    // Formatting with explicit fields also stores them. -7 comes out as its 32-bit pattern
    // fffffff9, and the hex output stays in force, which is why 12 gives "c" below.
    EXPECT_EQ("fffffff9", std8(n.fmt(0, 0, nstrfmt_t::noprecision, nsm_int, nso_hex)));
    EXPECT_EQ(nso_hex, n.getoutput());
    // A format that does not parse leaves the stored one in use.
    EXPECT_EQ("c", std8(n.fmti(fmt("x"), 12)));
    // This overload takes the output and the least number of digits, so 12 is filled up with zeros
    // to four.
    EXPECT_EQ("0012", std8(n.fmti(12, nso_dec, 4)));

    nstring_t f(fmt("%.1f"), -2.75);
    EXPECT_TRUE(f.isfloat());
    // Conversion to an integer drops the fraction toward zero, so -2.75 gives -2 and not -3.
    EXPECT_EQ(-2, f.getasint());
    EXPECT_EQ(-2.75, f.getasfloat());
    // 1e12 lies beyond 32 bits and is held at the largest int32 value instead of wrapping.
    EXPECT_EQ(2147483647, nstring_t(fmt("%f"), 1e12).getasint());
    EXPECT_TRUE(nstring_t(fmt("%d"), 3) > f);
    // Comparison goes by the numeric value: neither the format nor the integer or float form takes
    // part.
    EXPECT_TRUE(nstring_t(fmt("%d"), 3) == nstring_t(fmt("%f"), 3.0));

    nstring_t w;
    // 0x100000002 has the high half 1 and the low half 2. The expected text is those two written
    // one after the other, not the decimal 4294967298.
    EXPECT_EQ("12", std8(w(fmt("%d"), card_t(0x100000002LL))));
    EXPECT_EQ("ff", std8(w(fmt("%x"), std::uint32_t(255))));
    EXPECT_EQ("3.5", std8(w(fmt("%g"), 3.5)));
    EXPECT_EQ("4", std8(nstring_t(fmt("q"), 3.5)));  // the stored format: f, precision 0
}

// The conversions where the library and the C library agree, run through
// snprintf. Where they are meant to differ, the difference is listed.
TEST(NumberFormat, AgreesWithSnprintfWhereTheyAreMeantTo) {
    char const * const intformats[] = {"%d",   "%5d",  "%-5d",  "%+d",   "% d",   "%.3d", "%8.3d", "%u",
                                       "%x",   "%X",   "%o",    "%#o",   "%08x",  "%-8X", "%#x",   "%#X",
                                       "%.0d", "%+8d", "%-+6d", "%010u", "%.10x", "%4o"};
    std::int32_t const ints[] = {
        0, 1, -1, 7, 42, -42, 255, 4096, 65535, -65536, 123456789, 2147483647, -2147483647 - 1};
    for (char const * f : intformats) {
        for (std::int32_t v : ints) {
            std::string const mine = fi(f, v);
            std::string const spec(f);
            // Specified: "#" with x and X gives its prefix for 0 as well, and
            // the zero flag pads the digits without counting the sign.
            if (v == 0 && spec.find('#') != std::string::npos && spec.back() != 'o') continue;
            // A 0 at index 1 is the zero flag. In "%.0d" the 0 sits at index 2 and is a precision,
            // so that format is still compared for negative values.
            if (v < 0 && spec.find('0') == 1 && (spec.back() == 'd')) continue;
            char c[64];
            if (spec.back() == 'd') {
                std::snprintf(c, sizeof c, f, v);
            } else {
                // snprintf needs an argument of the type its conversion names, so u, x and o get
                // the value as unsigned and d gets it signed.
                std::snprintf(c, sizeof c, f, std::uint32_t(v));
            }
            EXPECT_EQ(std::string(c), mine) << f << " of " << v;
        }
    }
    // Floats whose digits are not ties and need no more than 16 significant
    // digits, in the fixed form (the exponent forms always differ: the
    // library writes three exponent digits).
    char const * const floatformats[] = {"%f", "%.2f", "%.0f", "%10.3f", "%-10.1f|", "%+f", "% .4f", "%#.0f", "%.8f"};
    // -0.1 with "%.0f" is a useful pair: C prints "-0", so the sign must survive when the digits
    // round to zero, although a true negative zero prints without one.
    double const floats[] = {0.0,  1.0,   -1.0, 3.14159,    2.71828182845, 1234.5678,
                             -0.1, 100.0, 1e-5, 98765.4321, 0.3,           42.0626};
    for (char const * f : floatformats) {
        for (double v : floats) {
            std::string const spec(f);
            std::string mine = ff(f, v);
            char c[128];
            // The library stops at the letter and drops the trailing bar, but snprintf would print
            // it, so it is cut from the format handed to C.
            std::snprintf(c, sizeof c, spec.back() == '|' ? spec.substr(0, spec.size() - 1).c_str() : f, v);
            // Specified: the width's blanks go after the sign.
            if (v < 0 && spec.find("10.3") != std::string::npos) continue;
            EXPECT_EQ(std::string(c), mine) << f << " of " << v;
        }
    }
    // The specified differences, each shown once.
    struct {
        char const * f;
        double v;
        char const * mine;
        char const * c;
    } const differ[] = {
        {"%e", 12345.678, "1.234568e+004", "1.234568e+04"},  // three exponent digits
        {"%g", 1e10, "1e+010", "1e+10"},
        {"%.0f", 0.5, "1", "0"},  // ties round away from zero
        {"%.0f", 2.5, "3", "2"},
        {"%8.2f", -1.5, "-   1.50", "   -1.50"},                             // the blanks follow the sign
        {"%.20f", 0.1, "0.10000000000000000000", "0.10000000000000000555"},  // 16 digits at most
        {"%.3g", 0.001234, "1.23e-003", "0.00123"},  // an exponent above the precision takes the exponent form
    };
    for (auto const & d : differ) {
        char c[64];
        std::snprintf(c, sizeof c, d.f, d.v);
        // The C column is checked as well, so a row that stops being a difference on some platform
        // fails here instead of silently misleading the reader.
        EXPECT_EQ(std::string(d.c), std::string(c)) << d.f;
        EXPECT_EQ(std::string(d.mine), ff(d.f, d.v)) << d.f;
    }
    // The zero flag again counts digits alone. "%#08x" of 255 gives eight digits after the prefix,
    // ten characters in all, where C counts the prefix within the eight.
    struct {
        char const * f;
        std::int32_t v;
        char const * mine;
        char const * c;
    } const idiffer[] = {
        {"%05d", -42, "-00042", "-0042"},
        {"%#x", 0, "0x0", "0"},
        {"%#08x", 255, "0x000000ff", "0x0000ff"},
    };
    for (auto const & d : idiffer) {
        char c[64];
        std::snprintf(c, sizeof c, d.f, d.v);
        EXPECT_EQ(std::string(d.c), std::string(c)) << d.f;
        EXPECT_EQ(std::string(d.mine), fi(d.f, d.v)) << d.f;
    }
}

// Short texts are written once to the stack, longer ones again into their
// block: texts on either side of that border come out whole and the same.
TEST(NumberFormat, LongAndShortTextsComeOutWhole) {
    // The widths are dense around 128 and spread out elsewhere; 1 checks a width smaller than the
    // text.
    for (std::uint32_t const width : {1u, 100u, 126u, 127u, 128u, 129u, 130u, 256u, 1000u}) {
        std::string const w = std::to_string(width);
        // The test for width > 3 guards the unsigned subtraction: 1 - 3 would wrap to a huge count
        // of blanks.
        EXPECT_EQ(std::string(width > 3 ? width - 3 : 0, ' ') + "-42", fi(("%" + w + "d").c_str(), -42)) << width;
        EXPECT_EQ("-42" + std::string(width > 3 ? width - 3 : 0, ' '), fi(("%-" + w + "d").c_str(), -42)) << width;
        EXPECT_EQ(std::string(width > 2 ? width - 2 : 0, '0') + "2a", fi(("%0" + w + "x").c_str(), 42)) << width;
        EXPECT_EQ("1." + std::string(width, '0'), ff(("%." + w + "f").c_str(), 1.0)) << width;
    }
    std::string const big = ff("%f", 1e200);
    // 1e200 has 201 digits before the point, and the default precision adds the point and six
    // zeros.
    ASSERT_EQ(201u + 7u, big.size());
    EXPECT_EQ('1', big[0]);
    EXPECT_EQ(".000000", big.substr(201));
}
