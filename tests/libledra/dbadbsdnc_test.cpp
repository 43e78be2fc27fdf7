// The engine's do-not-call and not-in-service lists: status look-ups, the
// exchange of additions by role and step, the pending files that wait for
// an administrator, their collection in bounded batches, and the names that
// become folders and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adt/files/adtfsy.h"
#include "adt/system/adtatm.h"
#include "dbadbs.h"
#include "filekit.h"
#include "kvnthread.h"
#include "ledrakit.h"

namespace {

namespace fs = std::filesystem;
using kvn::rvalue_t;
using kvn::strid_t;
using kvn::string_t;
using kvn::strstr_t;
using kvn::variant_t;
using ledrakit::s8;
using ledrakit::text;

// The engine with its list helpers opened up.
class openengine_t : public dbadbs_t {
public:
    using dbadbs_t::loaddata;
    using dbadbs_t::makedata;
    using dbadbs_t::savedata;
};

// n items: pairs of a number and its note, numbers from first on.
variant_t pairs(std::uint32_t n, std::uint32_t first = 0) {
    // The count is of items, not pairs: pairs(4, 100) holds 100, note, 101, note. An odd n loses
    // its last item, so the tests pass even counts.
    variant_t v;
    for (std::uint32_t i = 0; i < n / 2; ++i) {
        v += rvalue_t(s8(std::to_string(first + i).c_str()));
        v += rvalue_t(s8("note"));
    }
    return v;
}

// The index runs over items, so the numbers stand at even positions and their notes at odd ones.
std::string itemtext(variant_t const & v, std::uint32_t i) {
    string_t s;
    EXPECT_TRUE(v.getvalueat(i, kvn::lvalue_t(s), true));
    return text(s);
}

// The folder and the name are passed apart because the name also takes part in the enciphering of
// the file.
kvn::file_t fileat(std::string const & path) {
    fs::path const p(path);
    return kvn::file_t(kvn::path_t(s8(p.parent_path().c_str()), false), s8(p.filename().c_str()));
}

// Every file below the folder, by path relative to it.
std::vector<std::string> filesbelow(std::string const & folder) {
    std::vector<std::string> out;
    // A folder that was not created counts as holding no files; walking it would throw.
    if (!fs::exists(folder)) return out;
    for (auto const & e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    return out;
}

class ListsTest : public ::testing::Test {
protected:
    std::string env() const { return home.folder() + "/qorvtel"; }
    std::string nis() const { return env() + "/sys/nis"; }
    // An exchange that leaves the list name empty uses the folder "default", which is why the
    // default argument here differs from the empty one of synch().
    std::string dnc(std::string const & group, std::string const & list = "default") const {
        return env() + "/grp/" + group + "/" + list + "/dnc";
    }
    bool synch(std::uint32_t role, char const * user, char const * group, std::uint32_t step, variant_t & n,
               variant_t & d, char const * list = "") {
        // Both lists go in and come out. Going in they carry additions or a replacement, coming
        // back they carry what was collected, or are empty once a member's additions have been
        // taken.
        return engine.synch(role, strstr_t(s8(user), s8(group)), strid_t(s8(list), step), n, d);
    }
    // Whether the key is on the group's do-not-call list (dnc) or the
    // not-in-service list.
    bool blocked(char const * group, char const * key, bool innis) {
        // The two flags choose the question and carry the answer: the one set to true names the
        // list to look in, and on return it tells whether the key is there.
        bool n = innis, d = !innis;
        EXPECT_TRUE(engine.status(strstr_t(s8(group), s8("")), rvalue_t(s8(key)), n, d));
        return innis ? n : d;
    }
    std::uint32_t itemsin(std::string const & path) {
        variant_t v;
        // A file that cannot be read gives a count no list here reaches, so it cannot pass for an
        // empty one.
        return openengine_t::loaddata(fileat(path), v) ? v.getcount() : 0xFFFFFFFFu;
    }

    ledrakit::home_t home;
    openengine_t engine;
};

TEST_F(ListsTest, AnEmptyGroupIsNeverLookedUpInADoNotCallList) {
    // The do-not-call question is asked, but without a group there is no list to ask it of: the
    // flag comes back false and no group folder is made by the look-up.
    bool n = false, d = true;
    EXPECT_TRUE(engine.status(strstr_t(s8(""), s8("west")), rvalue_t(s8("5551234")), n, d));
    EXPECT_FALSE(d);
    EXPECT_FALSE(fs::exists(env() + "/grp"));
}

TEST_F(ListsTest, AUserWithEmptyListsSynchronisesAndWritesNoFile) {
    for (char const * group : {"sales", ""}) {
        variant_t n, d;
        EXPECT_TRUE(synch(dbadbs_t::role_user, "alice", group, 0, n, d)) << group;
        EXPECT_TRUE(n.isempty());
        EXPECT_TRUE(d.isempty());
    }
    EXPECT_TRUE(filesbelow(home.folder() + "/qorvtel").empty());
}

TEST_F(ListsTest, AUsersAdditionsWaitAndASecondExchangeAddsToThem) {
    variant_t n = pairs(4), d = pairs(2, 100);
    ASSERT_TRUE(synch(dbadbs_t::role_user, "alice", "sales", 0, n, d));
    // An emptied list is the sign that its additions were stored; the user's program need not send
    // them again.
    EXPECT_TRUE(n.isempty());
    EXPECT_TRUE(d.isempty());
    EXPECT_EQ(4u, itemsin(nis() + "/users/alice.dat"));
    EXPECT_EQ(2u, itemsin(dnc("sales") + "/users/alice.dat"));
    // Before any administrator collects: nothing of the first is lost.
    n = pairs(2, 50);
    d = variant_t();
    ASSERT_TRUE(synch(dbadbs_t::role_user, "alice", "sales", 0, n, d));
    // The four items of the first exchange and the two of this one make six, so the second was
    // added to the file instead of replacing it.
    EXPECT_EQ(6u, itemsin(nis() + "/users/alice.dat"));
}

TEST_F(ListsTest, WithNoGroupAUsersDoNotCallAdditionsGoToHisOwnList) {
    variant_t n, d = pairs(2);
    // With no group the path goes through usr, the user's name and the list name, so the additions
    // do not land in a folder shared with other users.
    ASSERT_TRUE(synch(dbadbs_t::role_user, "alice", "", 0, n, d, "west"));
    EXPECT_TRUE(d.isempty());
    EXPECT_EQ(2u, itemsin(env() + "/usr/alice/west/dnc/users/alice.dat"));
}

TEST_F(ListsTest, TheFileIsEncipheredWithItsOwnName) {
    kvn::file_t const f = fileat(home.folder() + "/bob.dat");
    // The name is part of what deciphers the file, so a member file must not simply be renamed or
    // copied: under another name loaddata() refuses it.
    ASSERT_TRUE(openengine_t::savedata(f, pairs(2)));
    // The same bytes under another name do not read.
    fs::copy_file(home.folder() + "/bob.dat", home.folder() + "/eve.dat");
    variant_t v;
    EXPECT_TRUE(openengine_t::loaddata(f, v));
    EXPECT_EQ("0", itemtext(v, 0));
    EXPECT_FALSE(openengine_t::loaddata(fileat(home.folder() + "/eve.dat"), v));
}

TEST_F(ListsTest, AGroupAdministratorReplacesTheListAndCollectsUntilAcknowledged) {
    variant_t n, d = pairs(2, 7);
    ASSERT_TRUE(synch(dbadbs_t::role_user, "bob", "sales", 0, n, d));
    // The administrator's list is the new content of the group's table, while the members' waiting
    // additions come back in the same variable.
    d = pairs(4, 900);
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    EXPECT_TRUE(blocked("sales", "900", false));
    EXPECT_TRUE(blocked("sales", "901", false));
    // Number 7 came from a member. It is handed to the administrator but does not enter the table
    // by itself.
    EXPECT_FALSE(blocked("sales", "7", false));
    ASSERT_EQ(2u, d.getcount());
    EXPECT_EQ("7", itemtext(d, 0));
    // The collected additions move from the member's file to dncpend.dat and stay there until step
    // 1, so a reply that gets lost costs nothing.
    EXPECT_FALSE(fs::exists(dnc("sales") + "/users/bob.dat"));
    EXPECT_TRUE(fs::exists(dnc("sales") + "/dncpend.dat"));

    // A lost reply: the next step 0 sends the same collection; an empty
    // list leaves the group's table as it was.
    d = variant_t();
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    ASSERT_EQ(2u, d.getcount());
    EXPECT_TRUE(blocked("sales", "900", false));
    // Step 1 acknowledges; a second one finds nothing and still succeeds.
    EXPECT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 1, n, d));
    EXPECT_FALSE(fs::exists(dnc("sales") + "/dncpend.dat"));
    EXPECT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 1, n, d));
    // The list is emptied first because whatever it holds at step 0 is taken as a replacement for
    // the group's table.
    d = variant_t();
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    EXPECT_TRUE(d.isempty());
}

TEST_F(ListsTest, ASystemAdministratorReplacesTheNotInServiceList) {
    variant_t n = pairs(2, 40), d;
    ASSERT_TRUE(synch(dbadbs_t::role_user, "bob", "sales", 0, n, d));
    n = pairs(2, 300);
    // For a system administrator only the not-in-service list is replaced and collected; the
    // do-not-call list is handled as a member's additions.
    d = pairs(2, 5);
    ASSERT_TRUE(synch(dbadbs_t::role_sysadmin, "root", "sales", 0, n, d));
    EXPECT_TRUE(blocked("", "300", true));
    // Number 40 was waiting from a member, so it comes back to the administrator below and is not
    // on the list that was just installed.
    EXPECT_FALSE(blocked("", "40", true));
    ASSERT_EQ(2u, n.getcount());
    EXPECT_EQ("40", itemtext(n, 0));
    // The administrator's own do-not-call additions wait as a member's.
    EXPECT_TRUE(d.isempty());
    EXPECT_EQ(2u, itemsin(dnc("sales") + "/users/root.dat"));
    EXPECT_TRUE(synch(dbadbs_t::role_sysadmin, "root", "sales", 1, n, d));
    EXPECT_FALSE(fs::exists(nis() + "/nispend.dat"));
}

TEST_F(ListsTest, CollectionStopsAfterTheFileThatReachesAThousandItems) {
    std::string const users = dnc("sales") + "/users";
    fs::create_directories(users);
    // The sizes make the order matter. If 600 and 500 come first, the sum of 1100 ends the
    // collection and 300 items wait; in the other orders two files stay below 1000 and the third
    // is taken too.
    std::uint32_t const sizes[] = {600, 500, 300};
    char const * const names[] = {"a.dat", "b.dat", "c.dat"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(openengine_t::savedata(fileat(users + "/" + names[i]), pairs(sizes[i], 1000 * i)));
    // What the walk takes depends on the order the folder lists its files.
    std::vector<std::uint32_t> order;
    // The folder is listed here the way the engine is expected to walk it, and the limit is
    // applied to that order. A whole file is taken or left, so a batch may exceed 1000 items but
    // does not split a member's file.
    for (auto const & e : fs::directory_iterator(users)) {
        for (int i = 0; i < 3; ++i)
            if (e.path().filename() == names[i]) order.push_back(sizes[i]);
    }
    ASSERT_EQ(3u, order.size());
    std::uint32_t expect = 0, taken = 0;
    while (taken < 3 && expect < 1000) expect += order[taken++];

    variant_t n, d;
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    EXPECT_EQ(expect, d.getcount());
    EXPECT_EQ(3u - taken, filesbelow(users).size());
    // The rest waits for the step 0 after the acknowledgement.
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 1, n, d));
    // Left filled, this variable would be sent as a new list for the group at the next step 0.
    d = variant_t();
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    // The three files hold 1400 items in all, so the second batch is either the remaining 300 or
    // nothing.
    EXPECT_EQ(1400u - expect, d.getcount());
    EXPECT_TRUE(filesbelow(users).empty());
}

TEST_F(ListsTest, AnUnreadableMemberFileIsKeptAsideNotDeleted) {
    std::string const users = dnc("sales") + "/users";
    fs::create_directories(users);
    // These bytes do not decipher, so the collection cannot take them. It must still go on to
    // bob's file and move this one out of users, or it would meet it again at each collection.
    kvntest::putfile(users + "/mallory.dat", "not a packet");
    ASSERT_TRUE(openengine_t::savedata(fileat(users + "/bob.dat"), pairs(2)));
    variant_t n, d;
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    EXPECT_EQ(2u, d.getcount());
    EXPECT_TRUE(filesbelow(users).empty());
    EXPECT_TRUE(fs::exists(dnc("sales") + "/kept/mallory.dat"));
}

TEST_F(ListsTest, AnUnreadablePendingFileIsNotOverwritten) {
    std::string const mine = nis() + "/users/alice.dat";
    fs::create_directories(nis() + "/users");
    kvntest::putfile(mine, "spoilt");
    variant_t n = pairs(2), d;
    // The exchange as a whole succeeds even though one list was not stored; the caller has to look
    // at the list itself, where a single item in place of the pairs says that it was not taken.
    ASSERT_TRUE(synch(dbadbs_t::role_user, "alice", "sales", 0, n, d));
    // The addition is reported as not taken; the file is as it was.
    EXPECT_EQ(1u, n.getcount());
    // Six bytes is the length of the spoilt text, so nothing was written over it.
    EXPECT_EQ(6u, fs::file_size(mine));
}

TEST_F(ListsTest, AListThatCannotTakeAPairIsNotReportedAsReplaced) {
    // A key of a type the storage cannot keep.
    variant_t n, d = pairs(2);
    // The first pair is good and the second has a key that cannot be stored, so the failure comes
    // in the middle of the replacement and must still reach the caller.
    d += rvalue_t(kvn::atomval_t(5));
    d += rvalue_t(s8("note"));
    EXPECT_FALSE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
}

TEST_F(ListsTest, UnknownRolesAndStepsAreRefused) {
    // A member has no step 1, and the administrators have none above 1. Role 257 has 1 as its low
    // byte, so it would slip through if the role were cut to eight bits before the check.
    struct row_t {
        std::uint32_t role;
        std::uint32_t step;
    } const rows[] = {
        {dbadbs_t::role_user, 1},
        {dbadbs_t::role_user, 2},
        {dbadbs_t::role_grpadmin, 2},
        {dbadbs_t::role_sysadmin, 2},
        {2, 0},
        {255, 0},
        {257, 1},
    };
    for (auto const & r : rows) {
        variant_t n = pairs(2), d = pairs(2);
        EXPECT_FALSE(synch(r.role, "ann", "sales", r.step, n, d)) << r.role << " step " << r.step;
    }
    // The role and step must be checked before anything is stored: a refused exchange leaves no
    // file at all.
    EXPECT_TRUE(filesbelow(env()).empty());
}

// The user, group and list names all become folders or files, so each is tried with an empty,
// climbing or divided name where that applies. An empty group is refused for a group
// administrator, though a plain user may have none.
TEST_F(ListsTest, NamesThatWouldLeaveTheirFolderAreRefused) {
    struct row_t {
        char const * user;
        char const * group;
        char const * list;
        std::uint32_t role;
    } const rows[] = {
        {"", "sales", "", dbadbs_t::role_user},           {"../evil", "sales", "", dbadbs_t::role_user},
        {"a/b", "sales", "", dbadbs_t::role_user},        {"..", "sales", "", dbadbs_t::role_user},
        {"ann", "../..", "", dbadbs_t::role_grpadmin},    {"ann", "sales", "../x", dbadbs_t::role_grpadmin},
        {"ann", "", "", dbadbs_t::role_grpadmin},         {"ann", "a/b", "", dbadbs_t::role_grpadmin},
        {"root", "sales", "..", dbadbs_t::role_sysadmin},
    };
    for (auto const & r : rows) {
        variant_t n = pairs(2), d = pairs(2);
        bool const ok = synch(r.role, r.user, r.group, 0, n, d, r.list);
        // Refused outright, or the list that would have left its folder
        // comes back as not taken.
        EXPECT_TRUE(!ok || d.getcount() == 1) << r.user << " " << r.group << " " << r.list;
    }
    // Not-in-service additions do not depend on the group or list name, so they may have been
    // stored before the other list was turned down. Files below sys/nis are therefore allowed, as
    // is the configuration file; rfind() with position 0 tests for a prefix.
    for (std::string const & f : filesbelow(home.folder()))
        EXPECT_TRUE(f.rfind("qorvtel/sys/nis/", 0) == 0 || f == "qorvtel.cfg") << f;
    EXPECT_FALSE(fs::exists(home.folder() + "/evil.dat"));
}

TEST_F(ListsTest, SessionsOfOneUserAddingAtOnceLoseNothing) {
    // Two threads store one pair per round, two items each time, which makes the 4 * rounds items
    // expected below. An unguarded read, append and write back of the same file would lose some of
    // them.
    std::uint32_t const rounds = kvntest::scaled(40);
    auto run = [&](std::uint32_t base) {
        for (std::uint32_t i = 0; i < rounds; ++i) {
            variant_t n = pairs(2, base + i), d;
            EXPECT_TRUE(synch(dbadbs_t::role_user, "alice", "sales", 0, n, d));
            EXPECT_TRUE(n.isempty());
        }
    };
    {
        // The count after this block relies on both runs being over once the thread objects have
        // gone.
        kvntest::threadrun_t a([&] { run(0); });
        kvntest::threadrun_t b([&] { run(10000); });
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
    }
    EXPECT_EQ(4 * rounds, itemsin(nis() + "/users/alice.dat"));
}

TEST_F(ListsTest, CollectingWhileMembersAddLosesNothing) {
    std::uint32_t const rounds = kvntest::scaled(30);
    std::uint32_t collected = 0;
    {
        // The member appends to the very file that the administrator moves away, so additions
        // could be lost between reading and removing it, or between a collection and its
        // acknowledgement.
        kvntest::threadrun_t member([&] {
            for (std::uint32_t i = 0; i < rounds; ++i) {
                variant_t n, d = pairs(2, i);
                EXPECT_TRUE(synch(dbadbs_t::role_user, "bob", "sales", 0, n, d));
            }
        });
        kvntest::threadrun_t admin([&] {
            for (std::uint32_t i = 0; i < rounds; ++i) {
                // The lists are new in each round, so the empty ones going in leave the group's
                // table alone and the exchange only collects.
                variant_t n, d;
                EXPECT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
                // The items are counted before step 1 drops the pending file; additions that
                // arrive between the two steps wait in the member's file for the next round.
                collected += d.getcount();
                EXPECT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 1, n, d));
            }
        });
        ASSERT_TRUE(member.start());
        ASSERT_TRUE(admin.start());
    }
    variant_t n, d;
    // One last collection picks up what the member added after the administrator's final round.
    // With what was counted before, it must make two items per round, neither lost nor given
    // twice.
    ASSERT_TRUE(synch(dbadbs_t::role_grpadmin, "ann", "sales", 0, n, d));
    EXPECT_EQ(2 * rounds, collected + d.getcount());
}

}  // namespace
