// A fixture of the archive tests: an archive of rank 4 in a database of a
// fresh workspace, and a sample tree R with the children A then B, A with
// the child A1.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/time/adtclk.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "tablekit.h"

namespace kvntest {

inline kvn::string_t archtext(std::string const & t) { return kvn::sysenv_t::fromutf8(t); }

inline kvn::wattlecinfo_t wattlerecord(std::uint32_t rank) {
    kvn::wattlecinfo_t ci{};
    ci.rank = rank;
    return ci;
}

class archivefixture_t : public ::testing::Test {
public:
    using pospos_t = kvn::pospos_t;

    void SetUp() override {
        w = kvn::workspace_p(kvn::workspace_t(kvn::diskfs_t(), fileat(dir.path(), "w"), 0), true);
        db = kvn::dbase_p(kvn::dbase_t(w, archtext("db"), archtext("Secret")), true);
        ASSERT_EQ(10u, db->createdbase(tablerecord(0, 0, 0)));
        a = kvn::archive_t(archtext("a"), db);
        ASSERT_TRUE(a.create(wattlerecord(4)));
    }
    // R with children A then B, A with the child A1.
    void buildsample() {
        r = a.makeroot(archtext("R"));
        an = a.adddownl(r, 1);
        bn = a.adddownl(r, 1);
        a1 = a.adddown(an, 1);
        a.setnodename(an, archtext("A"));
        a.setnodename(bn, archtext("B"));
        a.setnodename(a1, archtext("A1"));
    }
    std::string name(pospos_t const & n) { return stdtext(a.getnodename(n)); }
    // The children of n by name, first to last, checked both ways.
    std::vector<std::string> children(pospos_t const & n) {
        std::vector<std::string> out;
        pospos_t previous;
        for (pospos_t c = a.down(n); c.isnotnil(); c = a.next(c)) {
            EXPECT_EQ(n, a.up(c));
            EXPECT_EQ(previous, a.prev(c));
            out.push_back(name(c));
            previous = c;
        }
        EXPECT_EQ(previous, a.downl(n));
        return out;
    }
    kvn::path_t path(std::string const & t) { return kvn::path_t(archtext(t), true); }

    tempdir_t dir;
    kvn::workspace_p w;
    kvn::dbase_p db;
    kvn::archive_t a;
    pospos_t r, an, bn, a1;
};

}  // namespace kvntest
