// Allocate, write and commit cycles on a cell-heap file against SQLite (in
// WAL mode, synchronous FULL) and LMDB, each writing the same bytes and each
// commit durable: a cycle stores a batch of records of one size, drops the
// batch stored `keep` cycles before, and commits. SQLite and LMDB come from
// the system (libsqlite3-dev, liblmdb-dev) and are linked by this benchmark
// alone.
#include <lmdb.h>
#include <sqlite3.h>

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

constexpr std::uint32_t batch = 32;
constexpr std::size_t keep = 8;

class folder_t {
public:
    folder_t() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    ~folder_t() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(char const * name) const { return (dir_ / name).string(); }
    kvn::file_t fileof(char const * name) const {
        return kvn::file_t(kvn::path_t(kvn::strhdl_t::init(dir_.c_str(), 1, 0), true), kvn::strhdl_t::init(name, 1, 0));
    }

private:
    std::filesystem::path dir_;
};

std::vector<unsigned char> record(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::mt19937 gen(7);
    for (unsigned char & b : bytes) b = static_cast<unsigned char>(gen());
    return bytes;
}

void finish(benchmark::State & state, std::size_t size) {
    state.SetItemsProcessed(std::int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * batch * std::int64_t(size));
}

void BM_CellarCycle(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<unsigned char> const bytes = record(size);
    folder_t folder;
    kvn::cellar_t cellar(kvn::diskfs_t(), folder.fileof("c"), 0);
    if (!cellar.createopen(true, 0)) {
        state.SkipWithError("the cell-heap file cannot be made");
        return;
    }
    cellar.settrailpages(std::uint32_t(state.range(1)));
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
        if (held.size() > keep) {
            for (ucard_t & s : held.front()) cellar.deallocate(s);
            held.pop_front();
        }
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
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE r(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    sqlite3_stmt * put = nullptr;
    sqlite3_stmt * drop = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r(id, v) VALUES(?, ?)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM r WHERE id >= ? AND id < ?", -1, &drop, nullptr);
    std::int64_t next = 0;
    std::int64_t cycle = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::uint32_t i = 0; i < batch; ++i) {
            sqlite3_bind_int64(put, 1, next++);
            sqlite3_bind_blob(put, 2, bytes.data(), int(size), SQLITE_STATIC);
            if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("an insert failed");
            sqlite3_reset(put);
        }
        if (std::size_t(++cycle) > keep) {
            std::int64_t const from = (cycle - std::int64_t(keep) - 1) * batch;
            sqlite3_bind_int64(drop, 1, from);
            sqlite3_bind_int64(drop, 2, from + batch);
            sqlite3_step(drop);
            sqlite3_reset(drop);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("a commit failed");
    }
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
    mdb_env_set_mapsize(env, std::size_t(1) << 32);
    if (mdb_env_open(env, folder.path("").c_str(), 0, 0600) != 0) {
        state.SkipWithError("lmdb cannot open");
        mdb_env_close(env);
        return;
    }
    MDB_dbi dbi = 0;
    {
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
            MDB_val key{sizeof id, &id};
            MDB_val val{size, bytes.data()};
            if (mdb_put(txn, dbi, &key, &val, 0) != 0) state.SkipWithError("a put failed");
        }
        if (++cycle > keep) {
            std::uint64_t const from = (cycle - keep - 1) * batch;
            for (std::uint64_t id = from; id < from + batch; ++id) {
                MDB_val key{sizeof id, &id};
                mdb_del(txn, dbi, &key, nullptr);
            }
        }
        if (mdb_txn_commit(txn) != 0) state.SkipWithError("a commit failed");
    }
    mdb_env_close(env);
    finish(state, size);
}

BENCHMARK(BM_CellarCycle)->ArgsProduct({{100, 4000, 100000}, {0, 256}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWalCycle)->Arg(100)->Arg(4000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LmdbCycle)->Arg(100)->Arg(4000)->Arg(100000)->Unit(benchmark::kMicrosecond);

KVN_BENCH_PEER("BM_CellarCycle/100", "BM_SqliteWalCycle/100");
KVN_BENCH_PEER("BM_CellarCycle/4000", "BM_SqliteWalCycle/4000");
KVN_BENCH_PEER("BM_CellarCycle/100000", "BM_SqliteWalCycle/100000");
KVN_BENCH_PEER("BM_CellarCycle/100", "BM_LmdbCycle/100");
KVN_BENCH_PEER("BM_CellarCycle/4000", "BM_LmdbCycle/4000");
KVN_BENCH_PEER("BM_CellarCycle/100000", "BM_LmdbCycle/100000");

}  // namespace

KVN_BENCH_MAIN()
