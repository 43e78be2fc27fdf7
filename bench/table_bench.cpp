// A table of a million keys against SQLite (WAL, synchronous NORMAL) and
// LMDB on the same keys and values: the inserts of one transaction, its
// commit, point lookups of keys in random order and a scan of every tuple in
// key order. Keys are 32-bit numbers in a shuffled order, values 64-bit
// numbers; the table's nodes hold about two hundred entries and its cache
// the whole tree. The table lives in a database whose catalogue keeps its
// header's location in a workspace root (the tests' bare catalogue).
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "benchmain.h"
#include "tablekit.h"

namespace {

using namespace kvn;

constexpr std::uint32_t nkeys = 1000000;
// Must not exceed nkeys, because probes() takes this many keys from the front of keys().
constexpr std::uint32_t lookups = 100000;

// The keys in the order they go in, and the order lookups ask for them.
std::vector<std::uint32_t> const & keys() {
    // Built on the first call and shared by all three stores, so each gets the same keys in the
    // same order. The fixed seed repeats that order from run to run.
    static std::vector<std::uint32_t> const k = [] {
        std::vector<std::uint32_t> v(nkeys);
        std::iota(v.begin(), v.end(), 0u);
        std::shuffle(v.begin(), v.end(), std::mt19937(11));
        // Spreads the numbers 0 to 999999 over 1, 5, 9 and so on up to 3999997. The keys stay
        // distinct, because the shuffle only permutes them, and they fit in 32 bits.
        for (std::uint32_t & x : v) x = x * 4 + 1;
        return v;
    }();
    return k;
}

// The first 100000 keys inserted, shuffled again with another seed so that lookups do not follow
// the insertion order. Every probe is a stored key, which is why the lookup runs treat a miss as
// an error.
std::vector<std::uint32_t> const & probes() {
    static std::vector<std::uint32_t> const p = [] {
        std::vector<std::uint32_t> v(keys().begin(), keys().begin() + lookups);
        std::shuffle(v.begin(), v.end(), std::mt19937(12));
        return v;
    }();
    return p;
}

// The key is widened before the multiplication, so the product is not cut to 32 bits. The largest,
// 3999997 * 2654435761, is about 1.06e16 and stays below 2^63, so the cast to a signed number in
// the SQLite fill loses nothing.
std::uint64_t valueof(std::uint32_t k) { return std::uint64_t(k) * 2654435761u; }

// ---- the table -------------------------------------------------------------------------------

struct tablefile_t {
    // Members are destroyed in reverse order: the table goes before the database it was made on,
    // and the folder goes last.
    kvnbench::tempfolder_t folder{"table"};
    dbase_p db;
    std::unique_ptr<table_t> table;

    bool create() {
        db = kvntest::opendb(folder.path(), "w", true, true, "");
        if (db.isnil()) return false;
        table = std::make_unique<table_t>(kvntest::tabletext("t"), db);
        return table->createtable(kvntest::tablerecord(193, 20000, 0), tid_xword, tid_ucard);
    }
    // Stops at the first insert that fails, whereas the SQLite and LMDB fills go through all keys
    // and report the failure at the end.
    bool fill() {
        for (std::uint32_t k : keys()) {
            xword_t const key(k);
            ucard_t const value = valueof(k);
            if (!table->insert(rvalue_t(key), rvalue_t(value), false)) return false;
        }
        return true;
    }
    bool commit() { return table->commitupdates(); }
};

// The runs every store shares. A store is a type whose objects create
// their file in a fresh folder, fill it with the keys in one transaction
// and commit it, each step answering false when it fails.

// The filled and committed file of a store's lookups and scan, made once.
template <class F>
F * filled() {
    // Each store type has its own static, made on the first call and kept until the program exits.
    // If a step fails, the pointer stays null for good: later calls do not try again, and each
    // benchmark that asks for the file is skipped with an error.
    static std::unique_ptr<F> const made = [] {
        auto f = std::make_unique<F>();
        // The steps depend on each other in this order, and the short circuit keeps a later one
        // from running after an earlier one has failed.
        if (!f->create() || !f->fill() || !f->commit()) f.reset();
        return f;
    }();
    return made.get();
}

// The inserts of one transaction into a fresh file; the commit is not timed.
template <class F>
void insertrun(benchmark::State & state) {
    for (auto _ : state) {
        // Making the folder, the file and its empty table is kept out of the measured time.
        state.PauseTiming();
        auto f = std::make_unique<F>();
        if (!f->create()) {
            state.SkipWithError("the file cannot be made");
            return;
        }
        state.ResumeTiming();
        if (!f->fill()) state.SkipWithError("an insert failed");
        // The clock stops before the commit, which commitrun measures by itself.
        state.PauseTiming();
        f->commit();
        // Destroyed here, while the clock is stopped. Left to the end of the scope, the destructor
        // would run after ResumeTiming and its cleanup would be counted.
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nkeys);
}

// The commit of a transaction of every key into a fresh file.
template <class F>
void commitrun(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<F>();
        // The reverse of insertrun: here the inserts are untimed and the commit is the timed step.
        if (!f->create() || !f->fill()) {
            state.SkipWithError("the file cannot be filled");
            return;
        }
        state.ResumeTiming();
        if (!f->commit()) state.SkipWithError("the commit failed");
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}

void BM_TableLookup(benchmark::State & state) {
    // The file is filled before the timed loop, and only by whichever of the lookup and scan runs
    // comes first.
    tablefile_t * f = filled<tablefile_t>();
    if (f == nullptr) {
        state.SkipWithError("the table cannot be filled");
        return;
    }
    union_t data;
    for (auto _ : state) {
        // One iteration is the whole batch of 100000 lookups, so the reported time is per batch
        // and the item rate per lookup.
        for (std::uint32_t k : probes()) {
            xword_t const key(k);
            // A nil position means that the key was not found; otherwise data receives the value.
            if (f->table->findfirst(rvalue_t(key), data).isnil()) state.SkipWithError("a key is missing");
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * lookups);
}

void BM_TableScan(benchmark::State & state) {
    tablefile_t * f = filled<tablefile_t>();
    if (f == nullptr) {
        state.SkipWithError("the table cannot be filled");
        return;
    }
    for (auto _ : state) {
        std::uint32_t n = 0;
        union_t key, data;
        // movenext advances c in place, and the loop ends once c is nil. The tuples are counted,
        // and any total other than 1000000 marks the run as failed.
        for (pospos_t c = f->table->movefirst(key, data); c.isnotnil(); f->table->movenext(c, key, data)) ++n;
        if (n != nkeys) state.SkipWithError("the scan missed tuples");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nkeys);
}

// ---- SQLite ------------------------------------------------------------------------------------

struct sqlitefile_t {
    kvnbench::tempfolder_t folder{"table"};
    sqlite3 * db = nullptr;
    // Runs before the folder member is destroyed, so the database is closed first. sqlite3_close
    // accepts a null pointer, which covers an object whose create() was never called.
    ~sqlitefile_t() { sqlite3_close(db); }

    bool create() {
        if (sqlite3_open(folder.path("s.db").c_str(), &db) != SQLITE_OK) return false;
        return sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) ==
                   SQLITE_OK &&
               sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER)", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
    }
    bool fill() {
        // Opens the transaction that commit() ends. Without it SQLite would commit after every
        // single insert.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt * put = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &put, nullptr);
        bool ok = true;
        for (std::uint32_t k : keys()) {
            sqlite3_bind_int64(put, 1, k);
            sqlite3_bind_int64(put, 2, std::int64_t(valueof(k)));
            // The step stands to the left of && so that it still runs after an earlier failure; ok
            // keeps the memory of that failure.
            ok = sqlite3_step(put) == SQLITE_DONE && ok;
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(put);
        }
        // sqlite3_close refuses a connection that still has unfinalized statements, so each
        // function finalizes its own.
        sqlite3_finalize(put);
        return ok;
    }
    bool commit() { return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }
};

void BM_SqliteLookup(benchmark::State & state) {
    sqlitefile_t * f = filled<sqlitefile_t>();
    if (f == nullptr) {
        state.SkipWithError("sqlite cannot be filled");
        return;
    }
    sqlite3_stmt * get = nullptr;
    // Prepared once outside the loop, so that parsing the SQL is not part of a lookup.
    sqlite3_prepare_v2(f->db, "SELECT v FROM t WHERE k = ?", -1, &get, nullptr);
    for (auto _ : state) {
        for (std::uint32_t k : probes()) {
            sqlite3_bind_int64(get, 1, k);
            if (sqlite3_step(get) != SQLITE_ROW) state.SkipWithError("a key is missing");
            // The column has to be read before the reset, which ends access to the current row.
            benchmark::DoNotOptimize(sqlite3_column_int64(get, 0));
            sqlite3_reset(get);
        }
    }
    sqlite3_finalize(get);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * lookups);
}

void BM_SqliteScan(benchmark::State & state) {
    sqlitefile_t * f = filled<sqlitefile_t>();
    if (f == nullptr) {
        state.SkipWithError("sqlite cannot be filled");
        return;
    }
    sqlite3_stmt * all = nullptr;
    sqlite3_prepare_v2(f->db, "SELECT k, v FROM t ORDER BY k", -1, &all, nullptr);
    for (auto _ : state) {
        std::uint32_t n = 0;
        while (sqlite3_step(all) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(all, 1));
            ++n;
        }
        // Rewinds the statement, so the next iteration starts again at the first row.
        sqlite3_reset(all);
        if (n != nkeys) state.SkipWithError("the scan missed rows");
    }
    sqlite3_finalize(all);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nkeys);
}

// ---- LMDB ----------------------------------------------------------------------------------------

struct lmdbfile_t {
    kvnbench::tempfolder_t folder{"table"};
    MDB_env * env = nullptr;
    MDB_dbi dbi = 0;
    MDB_txn * txn = nullptr;
    ~lmdbfile_t() {
        // A transaction still open has to end before its environment is closed. commit() clears
        // txn, so a committed one is not aborted here.
        if (txn != nullptr) mdb_txn_abort(txn);
        mdb_env_close(env);
    }

    bool create() {
        mdb_env_create(&env);
        // Sets the map to 2^31 bytes, or 2 GiB, which is the most the database can grow to; puts
        // beyond it would fail.
        mdb_env_set_mapsize(env, std::size_t(1) << 31);
        if (mdb_env_open(env, folder.path().c_str(), 0, 0600) != 0) return false;
        // This write transaction stays open through fill() and ends in commit(), so the three must
        // be called in that order.
        if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
        // A null name selects the environment's unnamed database. MDB_INTEGERKEY orders keys as
        // native integers; compared as bytes on a little-endian machine, 257 (01 01 00 00) would
        // come before 5 (05 00 00 00). The handle remains usable after the commit, and the lookups
        // and scan rely on that.
        return mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0;
    }
    bool fill() {
        bool ok = true;
        // k is a copy of the key, because MDB_val holds a non-const pointer and the shared vector
        // is const.
        for (std::uint32_t k : keys()) {
            std::uint64_t v = valueof(k);
            MDB_val key{sizeof k, &k};
            MDB_val val{sizeof v, &v};
            ok = mdb_put(txn, dbi, &key, &val, 0) == 0 && ok;
        }
        return ok;
    }
    bool commit() {
        int const rc = mdb_txn_commit(txn);
        // LMDB frees the transaction whether or not the commit succeeds, so the pointer is cleared
        // in both cases.
        txn = nullptr;
        return rc == 0;
    }
};

void BM_LmdbLookup(benchmark::State & state) {
    lmdbfile_t * f = filled<lmdbfile_t>();
    if (f == nullptr) {
        state.SkipWithError("lmdb cannot be filled");
        return;
    }
    for (auto _ : state) {
        MDB_txn * txn = nullptr;
        // Each iteration opens one read transaction for all its lookups, and the cost of opening
        // and ending it is timed.
        mdb_txn_begin(f->env, nullptr, MDB_RDONLY, &txn);
        for (std::uint32_t k : probes()) {
            MDB_val key{sizeof k, &k};
            MDB_val val;
            if (mdb_get(txn, f->dbi, &key, &val) != 0) state.SkipWithError("a key is missing");
            // The pointer leads into LMDB's memory map and is valid only until the transaction
            // ends.
            benchmark::DoNotOptimize(val.mv_data);
        }
        mdb_txn_abort(txn);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * lookups);
}

void BM_LmdbScan(benchmark::State & state) {
    lmdbfile_t * f = filled<lmdbfile_t>();
    if (f == nullptr) {
        state.SkipWithError("lmdb cannot be filled");
        return;
    }
    for (auto _ : state) {
        MDB_txn * txn = nullptr;
        mdb_txn_begin(f->env, nullptr, MDB_RDONLY, &txn);
        MDB_cursor * cur = nullptr;
        mdb_cursor_open(txn, f->dbi, &cur);
        MDB_val key, val;
        std::uint32_t n = 0;
        // Starts at the lowest key and goes on until a call returns nonzero, normally MDB_NOTFOUND
        // after the last record. A real error ends the loop too, and the count check then reports
        // it.
        for (int rc = mdb_cursor_get(cur, &key, &val, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cur, &key, &val, MDB_NEXT)) {
            benchmark::DoNotOptimize(val.mv_data);
            ++n;
        }
        // The cursor is closed explicitly, before its transaction: LMDB does not free the cursors
        // of a read-only transaction with it.
        mdb_cursor_close(cur);
        mdb_txn_abort(txn);
        if (n != nkeys) state.SkipWithError("the scan missed records");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nkeys);
}

// One iteration already handles a million keys. Fixing the count also adds /iterations:1 to the
// reported name, which the peer names below have to include.
BENCHMARK(insertrun<tablefile_t>)->Name("BM_TableInsert")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(insertrun<sqlitefile_t>)->Name("BM_SqliteInsert")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(insertrun<lmdbfile_t>)->Name("BM_LmdbInsert")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(commitrun<tablefile_t>)->Name("BM_TableCommit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(commitrun<sqlitefile_t>)->Name("BM_SqliteCommit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(commitrun<lmdbfile_t>)->Name("BM_LmdbCommit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbScan)->Unit(benchmark::kMillisecond);

// Each table run is paired twice, once with SQLite and once with LMDB.
KVN_BENCH_PEER("BM_TableInsert/iterations:1", "BM_SqliteInsert/iterations:1");
KVN_BENCH_PEER("BM_TableInsert/iterations:1", "BM_LmdbInsert/iterations:1");
KVN_BENCH_PEER("BM_TableCommit/iterations:1", "BM_SqliteCommit/iterations:1");
KVN_BENCH_PEER("BM_TableCommit/iterations:1", "BM_LmdbCommit/iterations:1");
KVN_BENCH_PEER("BM_TableLookup", "BM_SqliteLookup");
KVN_BENCH_PEER("BM_TableLookup", "BM_LmdbLookup");
KVN_BENCH_PEER("BM_TableScan", "BM_SqliteScan");
KVN_BENCH_PEER("BM_TableScan", "BM_LmdbScan");

}  // namespace

KVN_BENCH_MAIN()
