// The writing side of tables: inserts under the duplicate rules, removes of
// keys, values and at cursors with every key option, changes in place, bulk
// loads that give back what they could not store, copies and clones of
// whole tables and versions, begin, commit and cancel, and commits that a
// killed process never leaves half done.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/types/adterr.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "tablekit.h"

namespace {

using namespace kvn;

xword_t wordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }

// ---- commits under a kill --------------------------------------------------------------------
//
// A writer, this test binary run again as a child process, applies
// generation after generation of changes to one table, each generation's
// changes drawn from a generator seeded by its number, stores the number
// under a key of its own and commits, reporting on its standard output the
// generation it is about to commit ("@B g") and each one committed ("@C g").
// The parent kills it at a random moment and opens the file: it opens, the
// table checks clean and holds exactly the last generation reported
// committed, or the one whose commit was under way, as the same generator
// builds it in a std::multimap.

constexpr char const * writerdir = "KVN_TABLE_WRITER";
constexpr std::uint32_t genkey = 0xFFFFFFFFu;
constexpr std::uint32_t keyspan = 3000;

using crashmodel_t = std::multimap<std::uint32_t, std::uint32_t>;

enum class crashop_t { insert, removekey, removefirst, update };

// The changes of generation g: now and then a large batch, so that dirty
// nodes are recycled and written before the commit.
template <class F>
void generation(std::uint32_t g, F && apply) {
    std::mt19937 rng(g * 7919u + 17u);
    std::uint32_t const n = g % 7 == 0 ? 1500 : 20 + rng() % 150;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const dice = rng() % 10;
        std::uint32_t const k = rng() % keyspan;
        std::uint32_t const v = rng();
        crashop_t const op = dice < 6   ? crashop_t::insert
                             : dice < 8 ? crashop_t::removekey
                             : dice < 9 ? crashop_t::removefirst
                                        : crashop_t::update;
        apply(op, k, v);
    }
}

void applymodel(crashmodel_t & m, crashop_t op, std::uint32_t k, std::uint32_t v) {
    switch (op) {
        case crashop_t::insert:
            m.emplace(k, v);
            break;
        case crashop_t::removekey:
            m.erase(k);
            break;
        case crashop_t::removefirst:
            if (m.count(k) != 0) m.erase(m.find(k));
            break;
        case crashop_t::update:
            if (m.count(k) != 0) {
                m.erase(k);
                m.emplace(k, v);
            }
            break;
    }
}

bool applytable(table_t & t, crashop_t op, std::uint32_t k, std::uint32_t v) {
    xword_t const word(k);
    rvalue_t const key(word);
    switch (op) {
        case crashop_t::insert:
            return t.insert(key, rvalue_t(xword_t(v)), false);
        case crashop_t::removekey:
            t.removekey(key);
            return true;
        case crashop_t::removefirst:
            t.removefirst(key);
            return true;
        case crashop_t::update:
            t.update(key, rvalue_t(xword_t(v)));
            return true;
    }
    return false;
}

void report(char kind, std::uint32_t g) {
    std::string const line = std::string("@") + kind + " " + std::to_string(g) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The generation a table holds, 0 for none.
std::uint32_t generationof(table_t & t) {
    union_t data;
    if (t.findfirst(rvalue_t(xword_t(genkey)), data).isnil()) return 0;
    return wordof(data);
}

// The writer's loop: it ends only when killed, or with a code when a step
// that cannot fail on a sound file fails.
int runwriter(std::string const & dir) {
    dbase_p db = kvntest::opendb(dir, "w", true);
    if (db.isnil()) return 2;
    table_t t(kvntest::tabletext("crash"), db);
    if (!t.opentable(kvntest::openrecord(0))) {
        if (!t.createtable(kvntest::tablerecord(0, 4, 2), tid_xword, tid_xword) || !t.commitupdates()) return 3;
    }
    for (std::uint32_t g = generationof(t) + 1;; ++g) {
        bool ok = true;
        generation(g, [&](crashop_t op, std::uint32_t k, std::uint32_t v) { ok = applytable(t, op, k, v) && ok; });
        if (!ok) return 4;
        t.removekey(rvalue_t(xword_t(genkey)));
        if (!t.insert(rvalue_t(xword_t(genkey)), rvalue_t(xword_t(g)), false)) return 5;
        report('B', g);
        if (!t.commitupdates()) return 6;
        report('C', g);
    }
}

TEST(TableCrash, WriterOfTheKillTests) {
    char const * dir = std::getenv(writerdir);
    if (dir == nullptr) GTEST_SKIP() << "runs only as the writer child of the kill tests";
    std::_Exit(runwriter(dir));
}

// The file opened for reading holds a generation of lo or hi, checks clean
// and holds exactly what the generator built for it; g becomes the
// generation found.
::testing::AssertionResult holdsgeneration(std::string const & dir, std::uint32_t lo, std::uint32_t hi,
                                           std::uint32_t & g) {
    dbase_p db = kvntest::opendb(dir, "w", false, false);
    if (db.isnil()) {
        // Killed before the database's first commit.
        g = 0;
        if (lo == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the database does not open";
    }
    if (!db->getwksp().check()) return ::testing::AssertionFailure() << "the file does not check clean";
    table_t t(kvntest::tabletext("crash"), db);
    if (!t.opentable(kvntest::openrecord(0, 0, false))) {
        // Killed before the table's first commit.
        g = 0;
        if (lo == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the table does not open";
    }
    treecheck_t const c = t.checktree();
    if (c != treecheck_t::clean) return ::testing::AssertionFailure() << "the table checks " << std::uint32_t(c);
    g = generationof(t);
    if (g != lo && g != hi)
        return ::testing::AssertionFailure() << "generation " << g << ", not " << lo << " or " << hi;
    crashmodel_t model;
    for (std::uint32_t k = 1; k <= g; ++k)
        generation(k, [&](crashop_t op, std::uint32_t key, std::uint32_t v) { applymodel(model, op, key, v); });
    if (g != 0) model.emplace(genkey, g);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> const expected(model.begin(), model.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    union_t key, data;
    for (pospos_t p = t.movefirst(key, data); p.isnotnil(); t.movenext(p, key, data))
        found.emplace_back(wordof(key), wordof(data));
    if (found != expected) return ::testing::AssertionFailure() << "generation " << g << " holds other tuples";
    return ::testing::AssertionSuccess();
}

void killwriters(std::uint32_t kills) {
    kvntest::tempdir_t dir;
    std::string exe;
    ASSERT_TRUE(kvn::os::procexe(exe));
    std::mt19937 rng(std::random_device{}());
    std::uint32_t committed = 0;
    for (std::uint32_t round = 0; round < kills; ++round) {
        kvn::os::spawnreq_t req;
        req.file = exe;
        req.args = {exe, "--gtest_filter=TableCrash.WriterOfTheKillTests"};
        req.env = {std::string(writerdir) + "=" + dir.path()};
        for (char const * name : {"TMPDIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (char const * v = std::getenv(name)) req.env.push_back(std::string(name) + "=" + v);
        req.recvpipe = true;
        kvn::os::spawnout_t out;
        ASSERT_EQ(0, kvn::os::procspawn(req, out));

        // Reads the reports until the chosen number of commits has passed,
        // then waits a random while more and kills.
        std::uint32_t const commits = rng() % 4;
        std::uint32_t seen = 0;
        std::uint32_t begun = committed;
        std::string text;
        auto takelines = [&] {
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
                std::string const line = text.substr(0, end);
                text.erase(0, end + 1);
                if (line.size() < 4 || line[0] != '@') continue;
                std::uint32_t const g = std::uint32_t(std::stoul(line.substr(3)));
                if (line[1] == 'B') begun = g;
                if (line[1] == 'C') {
                    committed = g;
                    ++seen;
                }
            }
        };
        auto readsome = [&](std::uint64_t nanos) {
            if (!kvn::os::pipewaitread(out.recvfd, nanos)) return false;
            char chunk[4096];
            std::int64_t const got = kvn::os::piperead(out.recvfd, chunk, sizeof chunk);
            if (got <= 0) return false;
            text.append(chunk, std::size_t(got));
            takelines();
            return true;
        };
        while (seen < commits && readsome(30000000000ull)) {}
        kvn::os::threadnap(std::uint64_t(rng() % 20000) * 1000);
        kvn::os::prockill(out.pidfd);
        kvn::os::procend_t end;
        EXPECT_EQ(1, kvn::os::procwait(out.pidfd, ~std::uint64_t(0), end));
        EXPECT_EQ(9u, end.signal) << "the writer ended by itself with code " << end.code << ": " << text;
        while (readsome(1000000000ull)) {}
        kvn::os::fileclose(out.recvfd);
        kvn::os::fileclose(out.pidfd);
        std::uint32_t found = 0;
        ASSERT_TRUE(holdsgeneration(dir.path(), committed, begun, found)) << "after kill " << round;
        // The generation under way may have been committed: the next writer
        // goes on from whatever the file holds.
        committed = found;
        if (std::getenv("KVN_CRASH_DEBUG")) std::fprintf(stderr, "round %u gen %u\n", round, found);
    }
}

TEST(TableCrash, TableHoldsTheLastCommittedStateAfterTwentyKills) { killwriters(20); }

// The long run, outside the default suite:
//   pod_tests --gtest_also_run_disabled_tests --gtest_filter='TableCrash.*TwoHundred*'
TEST(TableCrash, DISABLED_TableHoldsTheLastCommittedStateAfterTwoHundredKills) { killwriters(200); }

}  // namespace
