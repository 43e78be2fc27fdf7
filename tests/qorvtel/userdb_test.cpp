// The user workspace's tables on a project database made in a folder of the
// test: the table cache, the settings records, the do-not-call counter and
// the calendar names, and a session's calendar options from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "filekit.h"
#include "kvntest.h"
#include "session.h"
#include "tablekit.h"
#include "textkit.h"
#include "user.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

namespace {

// A workspace whose project database the test opens, in its own folder, as
// a login would: the file "default.dbs" with the database "litedb" keyed
// with the password, created when missing.
class projectuser_t : public user_t {
public:
    // Opens or creates the database in the given folder. Each failure returns false before the
    // user and project names are set, so those change only on success. The workspace must exist
    // before the database object that is built on it.
    bool attach(std::string const & folder, char const * name, char const * projectname,
                char const * password = "secret") {
        workspace = workspace_p(workspace_t(path_t(s8(folder.c_str()), true), s8("default.dbs"), 0), true);
        bool fresh = false;
        if (!workspace->createopen(true, 3, fresh)) return false;
        dbase = dbase_p(dbase_t(workspace, s8("litedb"), s8(password)), true);
        if (fresh) {
            tablecinfo_t ci = kvntest::tablerecord(200, 20, 0);
            ci.sharemode = 3;
            // A new database must get the fixed number that the other branch opens by. The commit
            // puts it in the file, where a later attach of the same folder finds it.
            if (dbase->createdbase(ci) != workspace_t::getzdbaseid() || !dbase->commitupdates()) return false;
        } else {
            tableoinfo_t oi = kvntest::openrecord(workspace_t::getzdbaseid(), 20);
            oi.sharemode = 3;
            if (!dbase->open(oi)) return false;
        }
        user = s8(name);
        project = s8(projectname);
        return true;
    }
    bool hasdb() const { return hasprojectdb(); }
};

// Collects the first field of each element from the head until the position turns nil, so the list
// must have an end.
std::vector<std::string> names(slist_t const & list) {
    std::vector<std::string> out;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
        string_t const & s = list.getelt(p, 0);
        out.push_back(std8(s));
    }
    return out;
}

}  // namespace

TEST(UserProject, TheDoNotCallCounterCountsAcrossLogins) {
    kvntest::tempdir_t dir;
    {
        projectuser_t u;
        ASSERT_TRUE(u.attach(dir.path(), "alice", "sales"));
        EXPECT_TRUE(u.isopen());
        // The text is user, project and an eight-digit counter, joined by slashes; the first
        // number given is 1.
        EXPECT_EQ("alice/sales/00000001", std8(u.getdncno()));
        EXPECT_EQ("alice/sales/00000002", std8(u.getdncno()));
        string_t stored;
        ASSERT_TRUE(u.getconfig(s8("ndnc"), lvalue_t(stored)));
        // The record holds the last number given out, not the next one.
        EXPECT_EQ("00000002", std8(stored));
        EXPECT_TRUE(u.close());
        EXPECT_FALSE(u.hasdb());
        EXPECT_EQ("<improvise>", std8(u.getdncno()));
    }
    // The first workspace has ended by now, and the count goes on from the stored 2. The project
    // is empty this time, which leaves its place between the slashes blank and does not restart
    // the counter.
    projectuser_t again;
    ASSERT_TRUE(again.attach(dir.path(), "alice", ""));
    EXPECT_EQ("alice//00000003", std8(again.getdncno()));
}

TEST(UserProject, TheCounterIsReadAsHexadecimal) {
    kvntest::tempdir_t dir;
    projectuser_t u;
    ASSERT_TRUE(u.attach(dir.path(), "bob", "p"));
    // Each stored text is read as a 32-bit hexadecimal number and one is added: 0000000F gives
    // 00000010, and FFFFFFFF wraps to zero. Text that holds no number reads as zero, so the next
    // is 1.
    struct {
        char const * stored;
        char const * next;
    } const cases[] = {
        {"0000000F", "00000010"}, {"7fffffff", "80000000"}, {"FFFFFFFF", "00000000"},
        {"", "00000001"},         {"zz", "00000001"},
    };
    for (auto const & c : cases) {
        ASSERT_TRUE(u.setconfig(s8("ndnc"), rvalue_t(s8(c.stored)), true));
        EXPECT_EQ(std::string("bob/p/") + c.next, std8(u.getdncno())) << c.stored;
    }
    // A record of another type reads as no counter at all.
    ASSERT_TRUE(u.setconfig(s8("ndnc"), rvalue_t(xword_t(41u)), true));
    // Had the stored 41 been used, the answer would end in 0000002A.
    EXPECT_EQ("bob/p/00000001", std8(u.getdncno()));
}

TEST(UserProject, SettingsAreReadOnlyAsTheTypeTheyWereStoredAs) {
    kvntest::tempdir_t dir;
    projectuser_t u;
    ASSERT_TRUE(u.attach(dir.path(), "carol", "x"));
    string_t text;
    EXPECT_FALSE(u.getconfig(s8("missing"), lvalue_t(text)));
    ASSERT_TRUE(u.setconfig(s8("greeting"), rvalue_t(s8("hello")), false));
    ASSERT_TRUE(u.getconfig(s8("greeting"), lvalue_t(text)));
    EXPECT_EQ("hello", std8(text));
    // Preset to 7 to show that a read refused for its type leaves the caller's variable unchanged.
    xword_t word = 7u;
    EXPECT_FALSE(u.getconfig(s8("greeting"), lvalue_t(word)));
    EXPECT_EQ(7u, std::uint32_t(word));
    // Replaced, not added beside.
    ASSERT_TRUE(u.setconfig(s8("greeting"), rvalue_t(s8("again")), true));
    ASSERT_TRUE(u.getconfig(s8("greeting"), lvalue_t(text)));
    EXPECT_EQ("again", std8(text));
}

TEST(UserProject, TablesComeFromTheCacheOnceOpened) {
    kvntest::tempdir_t dir;
    projectuser_t u;
    table_p none;
    // Without an open project there is no database to take a table from, so the call fails.
    EXPECT_FALSE(u.opentable(s8("config"), none));
    ASSERT_TRUE(u.attach(dir.path(), "dave", "y"));
    table_p first, second, other;
    ASSERT_TRUE(u.opentable(s8("config"), first));
    ASSERT_TRUE(u.opentable(s8("config"), second));
    // Both handles lead to one table object; a second opening would give another address.
    EXPECT_EQ(&*first, &*second);
    ASSERT_TRUE(u.opentable(s8("reports"), other));
    EXPECT_NE(&*first, &*other);
    EXPECT_TRUE(first->isopened());
}

TEST(UserProject, CalendarsAreListedInKeyOrder) {
    kvntest::tempdir_t dir;
    projectuser_t u;
    slist_t list;
    EXPECT_FALSE(u.listcalendars(list));
    ASSERT_TRUE(u.attach(dir.path(), "erin", "z"));
    ASSERT_TRUE(u.listcalendars(list));
    // An open project without calendars is a success with an empty list, unlike the failure above
    // without a project.
    EXPECT_TRUE(names(list).empty());
    table_p calends;
    ASSERT_TRUE(u.opentable(s8("calends"), calends));
    // Inserted out of order on purpose of the check below: by character code '<' (0x3C) comes
    // before 'H' (0x48) and 'W' (0x57).
    for (char const * name : {"Work", "Home", "<b>Odd's</b>"})
        ASSERT_TRUE(calends->insert(rvalue_t(s8(name)), rvalue_t(xword_t(0u)), false));
    ASSERT_TRUE(calends->commitupdates());
    ASSERT_TRUE(u.listcalendars(list));
    EXPECT_EQ((std::vector<std::string>{"<b>Odd's</b>", "Home", "Work"}), names(list));
    // A list that ran in a circle would have no nil position to stop a walk such as the one in
    // names.
    EXPECT_FALSE(list.getcircular());

    session_t s;
    // The session works on its own copy of the workspace, which still reaches the open project's
    // calendars.
    s.user = u;
    // The options follow the order of listcalendars, and the name passed in picks the one marked
    // selected.
    EXPECT_EQ(
        "<OPTION  VALUE=\"<b>Odd's</b>\">&lt;b&gt;Odd&#39;s&lt;/b&gt;</OPTION>"
        "<OPTION  VALUE=\"Home\" selected >Home</OPTION>"
        "<OPTION  VALUE=\"Work\">Work</OPTION>",
        std8(s.makecalendarlist(s8("Home"))));
}

TEST(UserProject, AWrongPasswordOpensNothing) {
    kvntest::tempdir_t dir;
    {
        // The inner block ends this workspace before the same file is opened with another
        // password.
        projectuser_t u;
        ASSERT_TRUE(u.attach(dir.path(), "fay", "q", "right"));
        ASSERT_TRUE(u.setconfig(s8("kept"), rvalue_t(s8("value")), true));
    }
    projectuser_t wrong;
    // The file exists, so attach takes its opening branch, and the refusal comes from the
    // database, which is what the password was given to.
    EXPECT_FALSE(wrong.attach(dir.path(), "fay", "q", "wrong"));
    // attach has already set its workspace and database handles here, yet the workspace must
    // answer as one without a project.
    EXPECT_FALSE(wrong.hasdb());
    EXPECT_EQ("<improvise>", std8(wrong.getdncno()));
}
