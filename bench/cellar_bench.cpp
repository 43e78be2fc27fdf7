// The cell-heap file against SQLite (in WAL mode, synchronous FULL) and
// LMDB, each writing the same bytes and each commit durable:
//   - cycles: a cycle stores a batch of records of one size, drops the batch
//     stored `keep` cycles before, and commits;
//   - small records (100 bytes) put, got and overwritten one at a time, with
//     a commit every `perbatch` of them, in a folder in memory where there is
//     one (/dev/shm), so that the figures are those of the paths themselves
//     and not of the device;
//   - one record put and committed at a time, on the temporary folder's
//     device;
//   - one small change committed in files of 10 MiB, 1 GiB and 8 GiB (sparse,
//     in memory): the commit's cost must not grow with the file, so each row
//     is set against the smallest.
// SQLite and LMDB come from the system (libsqlite3-dev, liblmdb-dev) and are
// linked by this benchmark alone. Every figure is over real time.
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "benchmain.h"

namespace {

using kvn::ucard_t;

// With keep at 8, the first eight cycles just add their 32 records; from the ninth on each cycle
// also drops 32, so the live set stays at 8 * 32 = 256 records.
constexpr std::uint32_t batch = 32;
constexpr std::size_t keep = 8;

class folder_t {
public:
    // inmemory: under /dev/shm when it is there.
    explicit folder_t(bool inmemory = false) {
        std::random_device rd;
        std::error_code ec;
        // The error_code form answers false for a missing /dev/shm instead of throwing, and the
        // temporary folder is taken.
        std::filesystem::path const base = inmemory && std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The random number keeps runs that go on at the same time in folders of their own.
        dir_ = base / ("kvnbench-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    ~folder_t() {
        std::error_code ec;
        // A failed removal is left in ec; the form without it would throw out of a destructor.
        std::filesystem::remove_all(dir_, ec);
    }
    // An empty name gives the folder itself with a trailing separator, which is how the LMDB
    // benchmarks name their environment.
    std::string path(char const * name) const { return (dir_ / name).string(); }
    kvn::file_t fileof(char const * name) const {
        return kvn::file_t(kvn::path_t(kvn::strhdl_t::init(dir_.c_str(), 1, 0), true), kvn::strhdl_t::init(name, 1, 0));
    }

private:
    std::filesystem::path dir_;
};

// The fixed seed makes the record the same in every run and for all three stores, so they differ
// in the path taken and not in the data.
std::vector<unsigned char> record(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::mt19937 gen(7);
    for (unsigned char & b : bytes) b = static_cast<unsigned char>(gen());
    return bytes;
}

// Counts what an iteration stores and not what it drops: at 4000 bytes a record, that is 32 items
// and 32 * 4000 = 128,000 bytes.
void finish(benchmark::State & state, std::size_t size) {
    state.SetItemsProcessed(std::int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * batch * std::int64_t(size));
}

// The first argument is the record size and the second the number of trailing pages handed to
// settrailpages. Storing, dropping and committing are all inside the timed loop.
void BM_CellarCycle(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<unsigned char> const bytes = record(size);
    // Declared before the cellar, so that the cellar is destroyed before its folder is removed.
    folder_t folder;
    kvn::cellar_t cellar(kvn::diskfs_t(), folder.fileof("c"), 0);
    if (!cellar.createopen(true, 0)) {
        state.SkipWithError("the cell-heap file cannot be made");
        return;
    }
    cellar.settrailpages(std::uint32_t(state.range(1)));
    // The spots of the batches still stored, oldest at the front; they are needed to deallocate a
    // batch later.
    std::deque<std::vector<ucard_t>> held;
    for (auto _ : state) {
        std::vector<ucard_t> spots(batch);
        for (ucard_t & s : spots) {
            s = cellar.allocate(std::uint32_t(size));
            std::uint32_t n = std::uint32_t(size);
            if (s == kvn::cellar_t::nil || !cellar.writebytes(kvn::spoff_t(s, 0), bytes.data(), n)) {
                state.SkipWithError("a write failed");
                return;
            }
        }
        held.push_back(std::move(spots));
        // In the ninth cycle held has 9 batches, so the first one is deallocated and 8 remain. The
        // new batch is stored before the old one is dropped, so for a moment nine batches are
        // allocated.
        if (held.size() > keep) {
            for (ucard_t & s : held.front()) cellar.deallocate(s);
            held.pop_front();
        }
        // Root 0 names the first record of the batch just stored. As keep is above zero, that
        // batch is not the one just dropped, so the root names a live record in every commit.
        cellar.setroot(0, held.back().front());
        if (!cellar.commit()) {
            state.SkipWithError("a commit failed");
            return;
        }
    }
    finish(state, size);
}

void BM_SqliteWalCycle(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<unsigned char> const bytes = record(size);
    folder_t folder;
    sqlite3 * db = nullptr;
    if (sqlite3_open(folder.path("s.db").c_str(), &db) != SQLITE_OK) {
        state.SkipWithError("sqlite cannot open");
        // SQLite hands back a connection even when the open fails, and it has to be closed as
        // well.
        sqlite3_close(db);
        return;
    }
    // With synchronous at FULL, WAL mode syncs the log at each commit; at NORMAL a commit could be
    // lost on power failure, and the comparison would be with a weaker promise.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE r(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt * put = nullptr;
    sqlite3_stmt * drop = nullptr;
    // Both statements are prepared once, so the loop times their execution and not the parsing of
    // SQL.
    sqlite3_prepare_v2(db, "INSERT INTO r(id, v) VALUES(?, ?)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM r WHERE id >= ? AND id < ?", -1, &drop, nullptr);
    std::int64_t next = 0;
    std::int64_t cycle = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::uint32_t i = 0; i < batch; ++i) {
            sqlite3_bind_int64(put, 1, next++);
            // SQLITE_STATIC tells SQLite not to copy the bytes, so they must stay unchanged until
            // the step is done; the vector outlives the loop.
            sqlite3_bind_blob(put, 2, bytes.data(), int(size), SQLITE_STATIC);
            if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("an insert failed");
            // A statement that has been stepped must be reset before values can be bound to it
            // again.
            sqlite3_reset(put);
        }
        // In the ninth cycle, from = (9 - 8 - 1) * 32 = 0, so ids 0 to 31 go; in the tenth, ids 32
        // to 63. This relies on ids being handed out without gaps, 32 a cycle.
        if (std::size_t(++cycle) > keep) {
            std::int64_t const from = (cycle - std::int64_t(keep) - 1) * batch;
            sqlite3_bind_int64(drop, 1, from);
            sqlite3_bind_int64(drop, 2, from + batch);
            sqlite3_step(drop);
            sqlite3_reset(drop);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("a commit failed");
    }
    // The statements go first: sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(put);
    sqlite3_finalize(drop);
    sqlite3_close(db);
    finish(state, size);
}

void BM_LmdbCycle(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<unsigned char> bytes = record(size);
    folder_t folder;
    MDB_env * env = nullptr;
    mdb_env_create(&env);
    // The map size is the ceiling on the database's size, here 2^32 bytes or 4 GiB; a put that
    // needs more fails.
    mdb_env_set_mapsize(env, std::size_t(1) << 32);
    if (mdb_env_open(env, folder.path("").c_str(), 0, 0600) != 0) {
        state.SkipWithError("lmdb cannot open");
        // An environment that was created has to be closed even if opening it failed.
        mdb_env_close(env);
        return;
    }
    MDB_dbi dbi = 0;
    {
        // The handle dbi belongs to this transaction until it commits; after that the later
        // transactions can use it, so it is opened once before the loop.
        MDB_txn * txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        mdb_txn_commit(txn);
    }
    std::uint64_t next = 0;
    std::uint64_t cycle = 0;
    for (auto _ : state) {
        MDB_txn * txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        for (std::uint32_t i = 0; i < batch; ++i) {
            std::uint64_t id = next++;
            // The key is the eight bytes of id as they lie in memory, so a delete must build it
            // from the same type.
            MDB_val key{sizeof id, &id};
            MDB_val val{size, bytes.data()};
            if (mdb_put(txn, dbi, &key, &val, 0) != 0) state.SkipWithError("a put failed");
        }
        if (++cycle > keep) {
            std::uint64_t const from = (cycle - keep - 1) * batch;
            // LMDB orders keys by their bytes, so on a little-endian machine consecutive ids are
            // not neighbours in the tree: 256 begins with a zero byte and sorts before 1. The
            // batch is therefore deleted by exact key, one id at a time.
            for (std::uint64_t id = from; id < from + batch; ++id) {
                MDB_val key{sizeof id, &id};
                mdb_del(txn, dbi, &key, nullptr);
            }
        }
        // The environment was opened without flags that relax syncing, so the commit returns after
        // the data is flushed, in line with the other two stores.
        if (mdb_txn_commit(txn) != 0) state.SkipWithError("a commit failed");
    }
    mdb_env_close(env);
    finish(state, size);
}

// ---- small records, one at a time ------------------------------------------

constexpr std::uint32_t small = 100;
// The put and overwrite rows commit in one iteration of every 1000, so the reported time per
// record carries a thousandth of a commit.
constexpr std::uint32_t perbatch = 1000;
// 10,000 records of 100 bytes make 1,000,000 bytes of record data for the get and overwrite rows.
constexpr std::uint32_t stored = 10000;

// An open cell-heap file in a folder of its own.
class cellarfile_t {
public:
    // The cellar takes its file from folder_, so folder_ has to be initialised first. Members are
    // initialised in the order of their declaration, not in the order written here.
    explicit cellarfile_t(bool inmemory) : folder_(inmemory), cellar_(kvn::diskfs_t(), folder_.fileof("c"), 0) {
        // A failure is kept for ok() and does not throw, so callers ask ok() before they use the
        // cellar.
        ok_ = cellar_.createopen(true, 0);
    }
    bool ok() const { return ok_; }
    kvn::cellar_t & operator*() { return cellar_; }
    kvn::cellar_t * operator->() { return &cellar_; }

private:
    // Must stay ahead of cellar_: it is then built before the cellar and removed after the cellar
    // is destroyed.
    folder_t folder_;
    kvn::cellar_t cellar_;
    bool ok_;
};

// Allocates a cell and writes the record from its offset 0; nothing is committed here, which
// leaves the size of a commit to the caller. When allocate gives nil the write is skipped, and
// spot is left at nil.
bool putrecord(kvn::cellar_t & cellar, std::vector<unsigned char> const & bytes, ucard_t & spot) {
    spot = cellar.allocate(std::uint32_t(bytes.size()));
    std::uint32_t n = std::uint32_t(bytes.size());
    return spot != kvn::cellar_t::nil && cellar.writebytes(kvn::spoff_t(spot, 0), bytes.data(), n) && n == bytes.size();
}

// The records of the get and overwrite rows, stored and committed.
bool storerecords(kvn::cellar_t & cellar, std::vector<unsigned char> const & bytes, std::vector<ucard_t> & spots) {
    // All 10,000 records go into a single commit. On false some of them may be allocated but not
    // committed, and the callers give up the benchmark.
    spots.resize(stored);
    for (ucard_t & s : spots)
        if (!putrecord(cellar, bytes, s)) return false;
    return cellar.commit();
}

// An LMDB environment in a folder of its own, with its one database.
class lmdbfile_t {
public:
    explicit lmdbfile_t(bool inmemory) : folder_(inmemory) {
        mdb_env_create(&env_);
        mdb_env_set_mapsize(env_, std::size_t(1) << 32);
        ok_ = mdb_env_open(env_, folder_.path("").c_str(), 0, 0600) == 0;
        // When the open fails, dbi_ keeps its 0 and no transaction is started; the destructor
        // still closes the environment.
        if (!ok_) return;
        MDB_txn * txn = nullptr;
        // The database handle outlives this transaction because the transaction commits; each step
        // runs only if the one before it succeeded.
        ok_ = mdb_txn_begin(env_, nullptr, 0, &txn) == 0 && mdb_dbi_open(txn, nullptr, 0, &dbi_) == 0 &&
              mdb_txn_commit(txn) == 0;
    }
    // The body of the destructor runs before folder_ is destroyed, so the environment is closed
    // before its files are removed.
    ~lmdbfile_t() { mdb_env_close(env_); }
    bool ok() const { return ok_; }
    MDB_env * env() const { return env_; }
    MDB_dbi dbi() const { return dbi_; }

    // Record id holds bytes, in the write transaction txn.
    bool put(MDB_txn * txn, std::uint64_t id, std::vector<unsigned char> & bytes) const {
        // The key points at the parameter, a local copy of the caller's id; that is enough, as
        // LMDB copies key and value during the put.
        MDB_val key{sizeof id, &id};
        MDB_val val{bytes.size(), bytes.data()};
        return mdb_put(txn, dbi_, &key, &val, 0) == 0;
    }
    bool storerecords(std::vector<unsigned char> & bytes) const {
        MDB_txn * txn = nullptr;
        if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
        for (std::uint64_t id = 0; id < stored; ++id)
            if (!put(txn, id, bytes)) {
                // A write transaction that is given up must be aborted, for it holds the
                // environment's one writer lock. A commit needs no abort after it, as it frees the
                // transaction even when it fails.
                mdb_txn_abort(txn);
                return false;
            }
        return mdb_txn_commit(txn) == 0;
    }

private:
    folder_t folder_;
    MDB_env * env_ = nullptr;
    MDB_dbi dbi_ = 0;
    bool ok_ = false;
};

void BM_CellarPut(benchmark::State & state) {
    std::vector<unsigned char> const bytes = record(small);
    cellarfile_t cellar(true);
    if (!cellar.ok()) return state.SkipWithError("the cell-heap file cannot be made");
    std::uint32_t inbatch = 0;
    for (auto _ : state) {
        // The spot is not kept: this row never reads or frees a record, so the file grows for as
        // long as the run lasts.
        ucard_t spot = 0;
        if (!putrecord(*cellar, bytes, spot)) return state.SkipWithError("a put failed");
        if (++inbatch == perbatch) {
            inbatch = 0;
            if (!cellar->commit()) return state.SkipWithError("a commit failed");
        }
    }
}

void BM_LmdbPut(benchmark::State & state) {
    std::vector<unsigned char> bytes = record(small);
    lmdbfile_t lmdb(true);
    if (!lmdb.ok()) return state.SkipWithError("lmdb cannot open");
    MDB_txn * txn = nullptr;
    std::uint64_t next = 0;
    std::uint32_t inbatch = 0;
    for (auto _ : state) {
        // A null txn means that no batch is open, which is the case in the first iteration and
        // after each commit. Beginning a transaction is thus timed as part of the batch.
        if (txn == nullptr && mdb_txn_begin(lmdb.env(), nullptr, 0, &txn) != 0)
            return state.SkipWithError("a transaction failed");
        if (!lmdb.put(txn, next++, bytes)) return state.SkipWithError("a put failed");
        if (++inbatch == perbatch) {
            inbatch = 0;
            bool const committed = mdb_txn_commit(txn) == 0;
            // The commit has freed the transaction whatever its result, so the pointer is cleared
            // before the result is looked at.
            txn = nullptr;
            if (!committed) return state.SkipWithError("a commit failed");
        }
    }
    // The last batch may be short of 1000 puts. It is ended here, outside the timing and before
    // the environment is closed.
    if (txn != nullptr) mdb_txn_commit(txn);
}

void BM_CellarGet(benchmark::State & state) {
    std::vector<unsigned char> const bytes = record(small);
    cellarfile_t cellar(true);
    std::vector<ucard_t> spots;
    if (!cellar.ok() || !storerecords(*cellar, bytes, spots))
        return state.SkipWithError("the records cannot be stored");
    std::vector<unsigned char> into(small);
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::uint32_t n = small;
        if (!cellar->readbytes(kvn::spoff_t(spots[i], 0), into.data(), n)) return state.SkipWithError("a get failed");
        benchmark::DoNotOptimize(into.data());
        // 7919 has no factor in common with 10,000, so the walk reaches every record once before
        // it repeats, in scattered order: 0, 7919, 5838, 3757, 1676, 9595 and so on. A new value
        // of stored must keep this property.
        i = (i + 7919) % stored;
    }
}

void BM_LmdbGet(benchmark::State & state) {
    std::vector<unsigned char> bytes = record(small);
    lmdbfile_t lmdb(true);
    if (!lmdb.ok() || !lmdb.storerecords(bytes)) return state.SkipWithError("the records cannot be stored");
    MDB_txn * txn = nullptr;
    // One read transaction serves the whole run and is begun before the timing, so the loop
    // measures the lookups and the copy alone.
    if (mdb_txn_begin(lmdb.env(), nullptr, MDB_RDONLY, &txn) != 0) return state.SkipWithError("no read transaction");
    std::vector<unsigned char> into(small);
    std::uint64_t i = 0;
    for (auto _ : state) {
        MDB_val key{sizeof i, &i};
        MDB_val val{};
        if (mdb_get(txn, lmdb.dbi(), &key, &val) != 0) return state.SkipWithError("a get failed");
        // The bytes reach memory of the caller's, as the cell heap's read
        // puts them there.
        std::memcpy(into.data(), val.mv_data, val.mv_size);
        benchmark::DoNotOptimize(into.data());
        // The same step as in BM_CellarGet, so both stores are asked for the same records in the
        // same order.
        i = (i + 7919) % stored;
    }
    // A transaction that has only read has nothing to commit; aborting it releases its snapshot.
    mdb_txn_abort(txn);
}

void BM_CellarOverwrite(benchmark::State & state) {
    std::vector<unsigned char> bytes = record(small);
    cellarfile_t cellar(true);
    std::vector<ucard_t> spots;
    if (!cellar.ok() || !storerecords(*cellar, bytes, spots))
        return state.SkipWithError("the records cannot be stored");
    std::uint32_t i = 0;
    std::uint32_t inbatch = 0;
    for (auto _ : state) {
        // The first byte follows the record's number, so record 7919 gets 7919 mod 256 = 239. The
        // LMDB row does the same, which keeps the written bytes equal.
        bytes[0] = static_cast<unsigned char>(i);
        std::uint32_t n = small;
        // The write goes to the spot the record already has, so nothing is allocated and the
        // number of records stays at 10,000.
        if (!cellar->writebytes(kvn::spoff_t(spots[i], 0), bytes.data(), n))
            return state.SkipWithError("a write failed");
        i = (i + 7919) % stored;
        if (++inbatch == perbatch) {
            inbatch = 0;
            if (!cellar->commit()) return state.SkipWithError("a commit failed");
        }
    }
}

void BM_LmdbOverwrite(benchmark::State & state) {
    std::vector<unsigned char> bytes = record(small);
    lmdbfile_t lmdb(true);
    if (!lmdb.ok() || !lmdb.storerecords(bytes)) return state.SkipWithError("the records cannot be stored");
    MDB_txn * txn = nullptr;
    std::uint64_t i = 0;
    std::uint32_t inbatch = 0;
    for (auto _ : state) {
        if (txn == nullptr && mdb_txn_begin(lmdb.env(), nullptr, 0, &txn) != 0)
            return state.SkipWithError("a transaction failed");
        bytes[0] = static_cast<unsigned char>(i);
        // Without flags, a put under a key that exists replaces its value, which makes this an
        // overwrite.
        if (!lmdb.put(txn, i, bytes)) return state.SkipWithError("a put failed");
        i = (i + 7919) % stored;
        if (++inbatch == perbatch) {
            inbatch = 0;
            bool const committed = mdb_txn_commit(txn) == 0;
            txn = nullptr;
            if (!committed) return state.SkipWithError("a commit failed");
        }
    }
    if (txn != nullptr) mdb_txn_commit(txn);
}

// ---- one record put and committed durably at a time --------------------------

void BM_CellarDurablePut(benchmark::State & state) {
    std::vector<unsigned char> const bytes = record(small);
    cellarfile_t cellar(false);
    if (!cellar.ok()) return state.SkipWithError("the cell-heap file cannot be made");
    for (auto _ : state) {
        ucard_t spot = 0;
        if (!putrecord(*cellar, bytes, spot)) return state.SkipWithError("a put failed");
        // Root 0 moves to the new record, so each commit carries a changed root as well as a new
        // cell.
        cellar->setroot(0, spot);
        if (!cellar->commit()) return state.SkipWithError("a commit failed");
    }
}

void BM_SqliteDurablePut(benchmark::State & state) {
    std::vector<unsigned char> const bytes = record(small);
    folder_t folder;
    sqlite3 * db = nullptr;
    if (sqlite3_open(folder.path("s.db").c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return state.SkipWithError("sqlite cannot open");
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE r(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt * put = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r(id, v) VALUES(?, ?)", -1, &put, nullptr);
    std::int64_t next = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(put, 1, next++);
        sqlite3_bind_blob(put, 2, bytes.data(), int(bytes.size()), SQLITE_STATIC);
        // Outside a transaction each statement commits on its own.
        if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("an insert failed");
        // Makes the statement ready for the next bind; the insert was already committed when the
        // step returned SQLITE_DONE.
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_close(db);
}

void BM_LmdbDurablePut(benchmark::State & state) {
    std::vector<unsigned char> bytes = record(small);
    lmdbfile_t lmdb(false);
    if (!lmdb.ok()) return state.SkipWithError("lmdb cannot open");
    std::uint64_t next = 0;
    for (auto _ : state) {
        MDB_txn * txn = nullptr;
        // Each record has a transaction of its own, so beginning it and making it durable are both
        // in the time of one put.
        if (mdb_txn_begin(lmdb.env(), nullptr, 0, &txn) != 0) return state.SkipWithError("a transaction failed");
        if (!lmdb.put(txn, next++, bytes)) {
            mdb_txn_abort(txn);
            return state.SkipWithError("a put failed");
        }
        if (mdb_txn_commit(txn) != 0) return state.SkipWithError("a commit failed");
    }
}

// ---- one small change committed in files of growing size ----------------------

// A file of mib MiB in memory: blocks of pages that were never written
// (sparse), and one small record whose first eight bytes each iteration
// changes, with a root naming the change, and commits: a save of the
// metadata every time.
void BM_CellarCommitIn(benchmark::State & state) {
    // The argument counts MiB: 10 becomes 10,485,760 bytes and 8192 becomes 8,589,934,592, which
    // needs more than 32 bits.
    ucard_t const bytes = ucard_t(state.range(0)) << 20;
    cellarfile_t cellar(true);
    if (!cellar.ok()) return state.SkipWithError("the cell-heap file cannot be made");
    // allocate is given a 32-bit size, so a big file is made of several blocks. 8 GiB takes three:
    // two of 4,294,901,760 bytes and a last one of 131,072.
    constexpr ucard_t mostblock = ucard_t(0xFFFF0000u);
    for (ucard_t have = 0; have < bytes;) {
        ucard_t const part = std::min(mostblock, bytes - have);
        if (cellar->allocate(std::uint32_t(part)) == kvn::cellar_t::nil) return state.SkipWithError("no room");
        have += part;
    }
    // Two commits more: the legend grew with the file, and the first save
    // after that writes it whole into its new block, the second into the
    // block the first one left; from then on each save writes what changed.
    ucard_t spot = 0;
    // Root 1 gets a different value before each of the two extra commits, so neither of them is
    // without a change. The chain stops at the first step that fails.
    if (!putrecord(*cellar, record(small), spot) || !cellar->commit() || !cellar->setroot(1, 1) || !cellar->commit() ||
        !cellar->setroot(1, 2) || !cellar->commit())
        return state.SkipWithError("the file cannot be set up");
    std::uint64_t change = 0;
    for (auto _ : state) {
        // The set-up left root 1 at 2 and the first iteration sets it to 1, so the root changes in
        // every iteration, the first included.
        ++change;
        std::uint32_t n = sizeof change;
        if (!cellar->writebytes(kvn::spoff_t(spot, 0), &change, n) || !cellar->setroot(1, change) || !cellar->commit())
            return state.SkipWithError("a commit failed");
    }
}

// Six rows, each of three sizes with 0 and with 256 trailing pages. UseRealTime counts the waits
// for the device, which CPU time would leave out, and adds /real_time to the names used below.
BENCHMARK(BM_CellarCycle)->ArgsProduct({{100, 4000, 100000}, {0, 256}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteWalCycle)->Arg(100)->Arg(4000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LmdbCycle)->Arg(100)->Arg(4000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each size of record and each number of trailing pages kept against both
// peers, in time and in bytes a second.
int const cycleratios = [] {
    // The names are put together just as the benchmark library forms them, so a size or trail
    // changed in the registrations above must be changed here too. The peers have no trail
    // argument, so both trails are set against the same peer row.
    for (std::string const size : {"100", "4000", "100000"}) {
        for (std::string const trail : {"0", "256"}) {
            std::string const ours = "BM_CellarCycle/" + size + "/" + trail + "/real_time";
            for (std::string const peer : {"BM_SqliteWalCycle", "BM_LmdbCycle"}) {
                std::string const theirs = peer + "/" + size + "/real_time";
                kvnbench::ratio_t::add(ours + " : " + peer, ours, theirs);
                // bytes_per_second is the counter that SetBytesProcessed fills in, through finish.
                kvnbench::ratio_t::add(ours + " : " + peer, ours, theirs, "bytes_per_second");
            }
        }
    }
    // The value has no use of its own: initialising the variable runs the lambda, which adds the
    // ratios before main starts.
    return 0;
}();

BENCHMARK(BM_CellarPut)->UseRealTime();
BENCHMARK(BM_LmdbPut)->UseRealTime();
BENCHMARK(BM_CellarGet)->UseRealTime();
BENCHMARK(BM_LmdbGet)->UseRealTime();
BENCHMARK(BM_CellarOverwrite)->UseRealTime();
BENCHMARK(BM_LmdbOverwrite)->UseRealTime();
BENCHMARK(BM_CellarDurablePut)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteDurablePut)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LmdbDurablePut)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The arguments are file sizes in MiB, and the 10 MiB row is the base for the other two.
BENCHMARK(BM_CellarCommitIn)->Arg(10)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each pair names two rows by their full names, /real_time included; renaming a benchmark or
// dropping UseRealTime means changing these lines as well.
KVN_BENCH_PEER("BM_CellarPut/real_time", "BM_LmdbPut/real_time");
KVN_BENCH_PEER("BM_CellarGet/real_time", "BM_LmdbGet/real_time");
KVN_BENCH_PEER("BM_CellarOverwrite/real_time", "BM_LmdbOverwrite/real_time");
KVN_BENCH_PEER("BM_CellarDurablePut/real_time", "BM_SqliteDurablePut/real_time");
KVN_BENCH_PEER("BM_CellarDurablePut/real_time", "BM_LmdbDurablePut/real_time");
// The commit in a bigger file against the same commit in the smallest.
KVN_BENCH_PEER("BM_CellarCommitIn/1024/real_time", "BM_CellarCommitIn/10/real_time");
KVN_BENCH_PEER("BM_CellarCommitIn/8192/real_time", "BM_CellarCommitIn/10/real_time");

}  // namespace

KVN_BENCH_MAIN()
