// MIME parts and multipart bodies: the boundary of a content type, bodies
// parsed into parts with their headers and bodies, preamble and epilogue,
// nested bodies, the searches by field name, the counts, the bounds on
// hostile bodies, and the parts sharing one store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adt/types/adterr.h"
#include "mimekit.h"
#include "net/netmim.h"
#include "netkit.h"

namespace {

using kvn::mime_t;
using kvn::mimepart_t;
using kvn::poslot_t;
using netkit::s8;
using netkit::text;

std::string boundaryof(char const * ctype) { return text(mime_t::parse(s8(ctype))); }

TEST(MimeBoundary, ReadsTheParameter) {
    struct row_t {
        char const * ctype;
        char const * boundary;
    } const rows[] = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data; boundary=\"a b\"", "a b"},
        {"multipart/mixed;charset=x;BOUNDARY=q1", "q1"},
        {"Multipart/form-data; boundary=abc", ""},
        {"multipart/form-data; boundary =abc", ""},
        {"text/plain; boundary=abc", ""},
        {"multipart/form-data", ""},
    };
    for (auto const & r : rows) EXPECT_EQ(r.boundary, boundaryof(r.ctype)) << r.ctype;
}

class MimeParse : public ::testing::Test {
protected:
    bool parsed(std::string const & body, char const * ctype = "multipart/form-data; boundary=XX") {
        mimekit::fill(input, body);
        return tree.parse(s8(ctype), input);
    }
    kvn::pos_t child(std::uint32_t n) {
        kvn::pos_t p = tree.down(tree.getroot());
        while (n-- > 0 && p.isnotnil()) p = tree.next(p);
        return p;
    }
    mimepart_t part(std::uint32_t n) { return tree.getpart(child(n), 0); }
    std::uint32_t children() {
        std::uint32_t n = 0;
        for (kvn::pos_t p = tree.down(tree.getroot()); p.isnotnil(); p = tree.next(p)) ++n;
        return n;
    }

    kvn::streak_t input{4096};
    mime_t tree;
};

std::string const formbody =
    "preamble\r\n"
    "--XX\r\n"
    "Content-Disposition: form-data; name=\"title\"\r\n"
    "\r\n"
    "Hello\r\n"
    "--XX\r\n"
    "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "line one\r\n"
    "line two\r\n"
    "\r\n"
    "--XX--\r\n"
    "epilogue\r\n";

TEST_F(MimeParse, SplitsAFormIntoItsParts) {
    ASSERT_TRUE(parsed(formbody));
    EXPECT_EQ(kvn::mft_none, tree.getfault());
    ASSERT_EQ(2u, children());
    mimepart_t const root = tree.getpart(tree.getroot(), 0);
    EXPECT_EQ("preamble\r\n", text(root.getprolog()));
    EXPECT_EQ("epilogue\r\n", text(root.getepilog()));

    mimepart_t title = part(0);
    EXPECT_FALSE(title.isbad());
    EXPECT_EQ(" form-data; name=\"title\"", text(title.gethdrvalue(kvn::mhd_contentdisposition)));
    EXPECT_EQ("Hello", mimekit::body(title));

    mimepart_t upload = part(1);
    EXPECT_EQ("line one\r\nline two\r\n", mimekit::body(upload));
    EXPECT_EQ("a.txt", text(upload.gethdrparam(s8("content-disposition"), s8("filename"))));
    EXPECT_EQ(2u, upload.gethdrcount());
}

TEST_F(MimeParse, AHandOnThePartReadsItsBodyFromTheCursor) {
    ASSERT_TRUE(parsed(formbody));
    mimepart_t title = part(0);
    kvn::string_t got;
    EXPECT_EQ(5u, title.readstr(got, 5, false));
    EXPECT_EQ("Hello", text(got));
    EXPECT_TRUE(title.seektohdrs());
    got = kvn::string_t();
    title.readln(got, '\n', false);
    EXPECT_EQ("Content-Disposition: form-data; name=\"title\"\r\n", text(got));
}

TEST_F(MimeParse, FindsFieldsByTheirWholeName) {
    std::string const body =
        "--XX\r\n"
        "Content-Disposition: form-data; name=\"doc\"; filename=\"form-data; name=\\\"id\\\"\"\r\n"
        "\r\n"
        "file\r\n"
        "--XX\r\n"
        "Content-Disposition: form-data; name=\"idx\"\r\n"
        "\r\n"
        "wrong\r\n"
        "--XX\r\n"
        "Content-Disposition: form-data; name=\"id\"\r\n"
        "\r\n"
        "right\r\n"
        "--XX--\r\n";
    ASSERT_TRUE(parsed(body));
    poslot_t found;
    ASSERT_TRUE(tree.findpart(tree.getroot(), kvn::mhd_contentdisposition, s8("form-data; name=\"id\""), found));
    EXPECT_EQ("right", mimekit::body(tree.getpart(found.getpos(), found.getslot())));
    ASSERT_TRUE(tree.findfield(tree.getroot(), s8("id"), found));
    EXPECT_EQ("right", mimekit::body(tree.getpart(found.getpos(), found.getslot())));
    EXPECT_FALSE(tree.findfield(tree.getroot(), s8("i"), found));
    EXPECT_FALSE(tree.findpart(tree.getroot(), kvn::mhd_contentdisposition, s8("form-data; name=\"d\""), found));
}

TEST_F(MimeParse, KeepsHeaderValuesAsWritten) {
    std::string const body =
        "--XX\r\n"
        "Subject: one\r\n"
        "\ttwo\r\n"
        "X-A: 1\r\n"
        "x-a: 2\r\n"
        "NoColon\r\n"
        "\r\n"
        "b\r\n"
        "--XX--\r\n";
    ASSERT_TRUE(parsed(body));
    mimepart_t p = part(0);
    EXPECT_EQ(" one\ttwo", text(p.gethdrvalue(s8("subject"))));
    EXPECT_EQ(" 1 2", text(p.gethdrvalue(s8("x-a"))));
    EXPECT_TRUE(p.gethdrvalue(s8("nocolon")).isempty());
    EXPECT_EQ(3u, p.gethdrcount());
}

TEST_F(MimeParse, TheEdgesOfBoundaryLines) {
    struct row_t {
        char const * name;
        std::string body;
        bool ok;
        std::uint32_t parts;
        char const * first;
    } const rows[] = {
        {"no boundary line", "just text\r\n", true, 0, nullptr},
        {"bodyless part", "--XX\r\nA: b\r\n--XX--\r\n", true, 1, ""},
        {"boundary with more text", "--XX\r\n\r\nx\r\n--XXtrailing\r\n\r\ny\r\n--XX--\r\n", true, 2, "x"},
        {"bare LF line ends", "--XX\n\nab\n--XX--\n", true, 1, "ab"},
        {"empty body", "--XX\r\n\r\n--XX--\r\n", true, 1, ""},
        {"no closing line", "--XX\r\n\r\nbody\r\n", false, 1, nullptr},
        {"ends inside headers", "--XX\r\nA: b\r\n", false, 1, nullptr},
        {"boundary then end", "--XX\r\n\r\nx\r\n--XX\r\n", false, 2, nullptr},
    };
    for (auto const & r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.ok, parsed(r.body));
        EXPECT_EQ(r.parts, children());
        if (r.first != nullptr && r.parts != 0) {
            EXPECT_EQ(r.first, mimekit::body(part(0)));
        }
    }
    ASSERT_FALSE(parsed("--XX\r\n\r\nbody\r\n"));
    EXPECT_EQ(kvn::mft_truncated, tree.getfault());
    EXPECT_TRUE(part(0).isbad());
}

TEST_F(MimeParse, AClosingLineFirstOpensAPart) {
    ASSERT_TRUE(parsed("--XX--\r\nA: 1\r\n\r\nb\r\n--XX--\r\n"));
    ASSERT_EQ(1u, children());
    EXPECT_EQ(" 1", text(part(0).gethdrvalue(s8("a"))));
}

TEST_F(MimeParse, RefusesAContentTypeWithoutBoundaryLeavingTheTree) {
    ASSERT_TRUE(parsed(formbody));
    EXPECT_FALSE(parsed(formbody, "text/plain"));
    EXPECT_EQ(kvn::mft_notmultipart, tree.getfault());
    EXPECT_EQ(2u, children());
}

TEST_F(MimeParse, ParsesNestedBodiesIntoSubtrees) {
    std::string const body =
        "--XX\r\n"
        "Content-Type: multipart/mixed; boundary=YY\r\n"
        "\r\n"
        "inner preamble\r\n"
        "--YY\r\n"
        "\r\n"
        "one\r\n"
        "--YY\r\n"
        "\r\n"
        "two\r\n"
        "--YY--\r\n"
        "inner epilogue\r\n"
        "--XX\r\n"
        "\r\n"
        "three\r\n"
        "--XX--\r\n";
    ASSERT_TRUE(parsed(body));
    ASSERT_EQ(2u, children());
    kvn::pos_t const nested = child(0);
    mimepart_t const outer = tree.getpart(nested, 0);
    EXPECT_EQ("inner preamble\r\n", text(outer.getprolog()));
    EXPECT_EQ("inner epilogue\r\n", text(outer.getepilog()));
    kvn::pos_t const first = tree.down(nested);
    ASSERT_TRUE(first.isnotnil());
    EXPECT_EQ("one", mimekit::body(tree.getpart(first, 0)));
    EXPECT_EQ("two", mimekit::body(tree.getpart(tree.next(first), 0)));
    EXPECT_EQ("three", mimekit::body(part(1)));
    EXPECT_EQ(5u, tree.count(mime_t::cnt_nodes, mime_t::nolimit));
    EXPECT_EQ(3u, tree.count(mime_t::cnt_nodes, 1));
    EXPECT_EQ(1u, tree.count(mime_t::cnt_headers, mime_t::nolimit));
}

class MimeIds : public MimeParse {
protected:
    void SetUp() override {
        std::string const body =
            "--XX\r\n"
            "Content-ID: <outer>\r\n"
            "Content-Type: multipart/mixed; boundary=YY\r\n"
            "\r\n"
            "--YY\r\n"
            "Content-ID: <one>\r\n"
            "\r\n"
            "one\r\n"
            "--YY\r\n"
            "Content-ID: <two>\r\n"
            "\r\n"
            "two\r\n"
            "--YY--\r\n"
            "--XX\r\n"
            "Content-ID: <three>\r\n"
            "\r\n"
            "three\r\n"
            "--XX--\r\n";
        ASSERT_TRUE(parsed(body));
        nested = child(0);
        two = tree.next(tree.down(nested));
        ASSERT_TRUE(two.isnotnil());
    }
    std::string track(kvn::pos_t const & base, kvn::pos_t const & node) {
        return text(tree.getnpath(base, node, 0).gettrack());
    }
    kvn::pos_t node(kvn::pos_t const & base, char const * path) {
        return tree.getpnode(base, kvn::path_t(s8(path), true), 0);
    }

    kvn::pos_t nested;
    kvn::pos_t two;
};

TEST_F(MimeIds, APathListsTheIdsFromTheBaseDownToTheNode) {
    EXPECT_EQ("<outer>/<two>/", track(nested, two));
    EXPECT_EQ("<two>/", track(two, two));
    // From the root, whose part has no id, and from a base that is no
    // ancestor: the walk goes up to the root.
    EXPECT_EQ("//<outer>/<two>/", track(tree.getroot(), two));
    EXPECT_EQ("/<outer>/<two>/", track(child(1), two));
    EXPECT_THROW(tree.getnpath(nested, kvn::pos_t(), 0), kvn::error_t);
}

TEST_F(MimeIds, ANodeIsFoundByThePathOfItsIds) {
    EXPECT_TRUE(node(nested, "<outer>/<two>") == two);
    EXPECT_TRUE(node(nested, track(nested, two).c_str()) == two);
    EXPECT_TRUE(node(nested, "<outer>") == nested);
    EXPECT_TRUE(node(nested, "") == nested);
    EXPECT_TRUE(node(nested, "<one>/<two>").isnil());
    EXPECT_TRUE(node(nested, "<outer>/<three>").isnil());
    EXPECT_TRUE(node(child(1), "<three>") == child(1));
}

TEST_F(MimeIds, TheTreeOperationsCopyPartsUnderTheirOwnNames) {
    mime_t copy = tree.subtree(nested);
    EXPECT_TRUE(copy.hastraits(tree));
    kvn::pos_t const top = tree.putmdownl(copy, copy.getroot(), child(1));
    ASSERT_TRUE(top.isnotnil());
    EXPECT_EQ("<three>/<outer>/<two>/", track(child(1), tree.next(tree.down(top))));
    EXPECT_EQ("two", mimekit::body(tree.getpart(tree.next(tree.down(top)), 0)));
    tree.delchildren(top);
    EXPECT_TRUE(tree.down(top).isnil());
    tree.setnode(top, child(1));
    EXPECT_EQ(" <three>", text(tree.getpart(top, 0).getid()));
    tree.delsiblings(nested);
    EXPECT_EQ(1u, children());
}

TEST_F(MimeParse, AnUnclosedInnerBodyEndsAtTheOuterBoundary) {
    std::string const body =
        "--XX\r\n"
        "Content-Type: multipart/mixed; boundary=YY\r\n"
        "\r\n"
        "--YY\r\n"
        "\r\n"
        "one\r\n"
        "--XX\r\n"
        "\r\n"
        "two\r\n"
        "--XX--\r\n";
    ASSERT_TRUE(parsed(body));
    ASSERT_EQ(2u, children());
    EXPECT_EQ("one", mimekit::body(tree.getpart(tree.down(child(0)), 0)));
    EXPECT_EQ("two", mimekit::body(part(1)));
}

// ---- hostile bodies ----

TEST_F(MimeParse, BoundsTheNestingDepth) {
    std::string body;
    int const levels = 50;
    for (int i = 0; i < levels; ++i)
        body += "--B" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=B" + std::to_string(i + 1) +
                "\r\n\r\n";
    EXPECT_FALSE(parsed(body, "multipart/mixed; boundary=B0"));
    EXPECT_EQ(kvn::mft_depth, tree.getfault());
}

TEST_F(MimeParse, BoundsThePartCount) {
    std::string body;
    for (int i = 0; i < 5000; ++i) body += "--XX\r\n\r\nx\r\n";
    body += "--XX--\r\n";
    EXPECT_FALSE(parsed(body));
    EXPECT_EQ(kvn::mft_parts, tree.getfault());
    EXPECT_EQ(mime_t::defaultmaxparts, children());
    tree.setbounds(10000, mime_t::defaultmaxdepth, mime_t::defaulthdrbytes, mime_t::defaultoutside);
    EXPECT_TRUE(parsed(body));
    EXPECT_EQ(5000u, children());
}

TEST_F(MimeParse, BoundsTheHeaderBlockAndTheLinesAroundTheParts) {
    EXPECT_FALSE(parsed("--XX\r\nA: " + std::string(200000, 'h') + "\r\n\r\nx\r\n--XX--\r\n"));
    EXPECT_EQ(kvn::mft_headers, tree.getfault());
    std::string many = "--XX\r\n";
    for (int i = 0; i < 10000; ++i) many += "H: 0123456789\r\n";
    EXPECT_FALSE(parsed(many + "\r\nx\r\n--XX--\r\n"));
    EXPECT_EQ(kvn::mft_headers, tree.getfault());
    EXPECT_FALSE(parsed(std::string(200000, 'p') + "\r\n--XX\r\n\r\nx\r\n--XX--\r\n"));
    EXPECT_EQ(kvn::mft_outside, tree.getfault());
}

TEST_F(MimeParse, KeepsALongBodyLineWhole) {
    std::string const big(300000, 'z');
    ASSERT_TRUE(parsed("--XX\r\n\r\n" + big + "\r\n--XX--\r\n"));
    EXPECT_TRUE(mimekit::body(part(0)) == big);
    // A boundary inside a line that the reader takes in pieces is no
    // boundary line, even where a piece begins with it.
    std::string const line = std::string(2 * 65536, 'y') + "--XX inside a line\r\n";
    ASSERT_TRUE(parsed("--XX\r\n\r\n" + line + "--XX--\r\n"));
    EXPECT_TRUE(mimekit::body(part(0)) == line.substr(0, line.size() - 2));
}

TEST_F(MimeParse, PartsShareOneStore) {
    std::string body;
    for (int i = 0; i < 500; ++i) body += "--XX\r\n\r\n" + std::to_string(i) + "\r\n";
    body += "--XX--\r\n";
    auto const descriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] auto const & e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    std::size_t const before = descriptors();
    ASSERT_TRUE(parsed(body));
    EXPECT_LE(descriptors(), before + 2);
    EXPECT_EQ("499", mimekit::body(part(499)));
    EXPECT_EQ("7", mimekit::body(part(7)));
}

TEST(MimePart, WritesItsHeadersJoined) {
    mimepart_t p;
    mimekit::fill(p, "");
    ASSERT_TRUE(p.inserthdr(s8("b"), s8("1"), false));
    ASSERT_TRUE(p.inserthdr(s8("b"), s8("2"), false));
    ASSERT_TRUE(p.sethdrvalue(kvn::mhd_contentid, s8("<x>"), false));
    ASSERT_TRUE(p.writeheaders(false));
    ASSERT_TRUE(p.writetext(kvn::mimetext_t(s8("A"), kvn::mec_quoted, true)));
    ASSERT_TRUE(p.flush(false));
    ASSERT_TRUE(p.rewind());
    kvn::string_t all;
    p.readstr(all, 1000, false);
    EXPECT_EQ("b:12\r\ncontent-id:<x>\r\n\r\n=41", text(all));
    EXPECT_EQ("<x>", text(p.getid()));
    EXPECT_TRUE(p.removehdr(kvn::mhd_contentid));
    EXPECT_FALSE(p.removehdr(kvn::mhd_contentid));
    EXPECT_THROW(mimepart_t::gethdrname(kvn::mimehdr_t(7)), kvn::error_t);
}

}  // namespace
