// Keyed searches over a million generated listings: the listing engine over
// the collection the listing builder writes, against SQLite (WAL, synchronous
// NORMAL) holding the same listings and the same name index, with an index
// on its key. Both answer the questions one at a time, as the search asks
// them:
// - a walk: the first name not below a prefix, then the next name after
//   each, 100 names (searchmin and keysucc; SELECT ... WHERE k >= ? and
//   WHERE k > ? ORDER BY k LIMIT 1);
// - a fetch: the listing keys under a name, then each listing by its key
//   (dnldata and findindex; SELECT ... WHERE k = ?, WHERE key = ?).
// The data are built once per run in a temporary folder.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "adt/system/adtthd.h"
#include "benchmain.h"
#include "dbadbs.h"
#include "dbamak.h"
#include "dbautl.h"

namespace {

using kvnbench::aslibthread;

using namespace kvn;

constexpr std::uint32_t nlistings = 1000000;
constexpr std::uint32_t walklength = 100;
constexpr std::uint32_t fetches = 100;

string_t text(std::string const & s) {
    return s.empty() ? string_t() : strhdl_t::init(s.data(), 1, std::uint32_t(s.size()));
}

// The run's folder, with the engine's two listing folders in it.
class folder_t : public kvnbench::tempfolder_t {
public:
    folder_t() : tempfolder_t("listing") {
        std::filesystem::create_directory(path("dba"));
        std::filesystem::create_directory(path("dbx"));
    }
};

// The engine with its listing folders set from a configuration.
class engine_t : public dbadbs_t {
public:
    using dbadbs_t::setdbpaths;
};

// Everything a run searches: the listings, the engine's collection and the
// SQLite file, built once.
struct data_t {
    folder_t folder;
    listingset_t set;
    std::vector<std::string> names;  // the distinct names, in order
    engine_t engine;
    dsetname_t mainset, nameset;
    sqlite3 * db = nullptr;
    sqlite3_stmt * first = nullptr;
    sqlite3_stmt * after = nullptr;
    sqlite3_stmt * under = nullptr;
    sqlite3_stmt * listing = nullptr;

    ~data_t() {
        for (sqlite3_stmt * s : {first, after, under, listing}) sqlite3_finalize(s);
        sqlite3_close(db);
        engine.shutdown();
    }

    bool build() {
        generatelistings(listid_t(text("toronto"), text("bus"), text("416"), text("on")), nlistings, 53, set);
        for (listing_t const & l : set.listings) names.push_back(storedfield(lf_fullname, l.fields[lf_fullname]));
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (!buildengine()) return failed("the engine cannot search the collection");
        if (!buildsqlite()) return failed(db != nullptr ? sqlite3_errmsg(db) : "SQLite cannot open its file");
        return true;
    }

    static bool failed(char const * why) {
        std::fprintf(stderr, "listing_bench: %s\n", why);
        return false;
    }

    bool buildengine() {
        std::string why;
        if (!writecollection(set, path_t(text(folder.path("dba")), true), cf_dbx, getlistkey(), false, why))
            return failed(why.c_str());
        std::string const cfg = folder.path("engine.cfg");
        std::FILE * f = std::fopen(cfg.c_str(), "wb");
        if (f == nullptr) return false;
        std::string const body = "section main\r\n{\r\n   entry path\r\n   {\r\n      dba=" + folder.path("dba") +
                                 "&dbx=" + folder.path("dbx") + "\r\n   }\r\n}\r\n";
        bool const written = std::fwrite(body.data(), 1, body.size(), f) == body.size();
        std::fclose(f);
        config_t config;
        if (!written || !config.loadfrom(file_t(path_t(text(folder.path()), true), text("engine.cfg"))) ||
            !engine.setdbpaths(config))
            return false;
        mainset = dsetname_t(set.list, listdbsname(), listtblname(set.list, "data"));
        nameset = dsetname_t(set.list, listdbsname(), listtblname(set.list, "name"));
        std::uint32_t n = 0;
        return engine.keycount(mainset, n) && n == nlistings;
    }

    bool exec(char const * sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool buildsqlite() {
        if (sqlite3_open(folder.path("listings.db").c_str(), &db) != SQLITE_OK) return false;
        if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") ||
            !exec("CREATE TABLE data(key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID") ||
            !exec("CREATE TABLE name(k TEXT, key TEXT)") || !exec("BEGIN"))
            return false;
        sqlite3_stmt * putdata = nullptr;
        sqlite3_stmt * putname = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO data(key, value) VALUES(?, ?)", -1, &putdata, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO name(k, key) VALUES(?, ?)", -1, &putname, nullptr);
        bool ok = putdata != nullptr && putname != nullptr;
        for (listing_t const & l : set.listings) {
            if (!ok) break;
            std::string const value = listingtext(l, set.list);
            std::string const name = storedfield(lf_fullname, l.fields[lf_fullname]);
            sqlite3_bind_text(putdata, 1, l.key.data(), int(l.key.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(putdata, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(putname, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(putname, 2, l.key.data(), int(l.key.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(putdata) == SQLITE_DONE && sqlite3_step(putname) == SQLITE_DONE;
            sqlite3_reset(putdata);
            sqlite3_reset(putname);
        }
        sqlite3_finalize(putdata);
        sqlite3_finalize(putname);
        if (!ok || !exec("COMMIT") || !exec("CREATE INDEX name_k ON name(k)")) return false;
        return sqlite3_prepare_v2(db, "SELECT k FROM name WHERE k >= ? ORDER BY k LIMIT 1", -1, &first, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT k FROM name WHERE k > ? ORDER BY k LIMIT 1", -1, &after, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT key FROM name WHERE k = ? ORDER BY rowid", -1, &under, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT value FROM data WHERE key = ?", -1, &listing, nullptr) == SQLITE_OK;
    }
};

data_t * data() {
    static std::unique_ptr<data_t> const made = [] {
        auto d = std::make_unique<data_t>();
        if (!d->build()) d.reset();
        return d;
    }();
    return made.get();
}

// The names the runs start from: spread over the index, the same for both.
std::vector<std::string> const & starts() {
    static std::vector<std::string> const s = [] {
        std::vector<std::string> v;
        data_t * d = data();
        if (d == nullptr) return v;
        std::mt19937 pick(7);
        for (std::uint32_t i = 0; i < 64; ++i) v.push_back(d->names[pick() % d->names.size()]);
        return v;
    }();
    return s;
}

// Each iteration walks walklength keys from the first four letters of a
// start name, with a walker_t built afresh: first(d, from) finds the first
// key at or after from, next(d) the one after the last; each is false when
// there is none.
template <class walker_t>
void walks(benchmark::State & state) {
    aslibthread([&] {
        data_t * d = data();
        if (d == nullptr) return state.SkipWithError("the data cannot be built");
        std::size_t run = 0;
        for (auto _ : state) {
            walker_t walker;
            bool at = walker.first(*d, starts()[run++ % starts().size()].substr(0, 4));
            for (std::uint32_t i = 1; i < walklength && at; ++i) at = walker.next(*d);
            if (!at) state.SkipWithError("a walk ended early");
        }
        state.SetItemsProcessed(std::int64_t(state.iterations()) * walklength);
    });
}

// Each iteration fetches every listing of fetches start names:
// fetch(d, name, got) adds to got what it read and gives the error that
// stops the run, or null.
template <class F>
void fetchruns(benchmark::State & state, F fetch) {
    aslibthread([&] {
        data_t * d = data();
        if (d == nullptr) return state.SkipWithError("the data cannot be built");
        std::size_t run = 0;
        std::uint64_t got = 0;
        for (auto _ : state) {
            for (std::uint32_t i = 0; i < fetches; ++i) {
                if (char const * const why = fetch(*d, starts()[run++ % starts().size()], got)) {
                    state.SkipWithError(why);
                    return;
                }
            }
        }
        benchmark::DoNotOptimize(got);
        state.SetItemsProcessed(std::int64_t(state.iterations()) * fetches);
    });
}

// ---- the engine ----------------------------------------------------------------------

struct enginewalker_t {
    union_t key;

    bool first(data_t & d, std::string const & from) {
        string_t const prefix = text(from);
        return d.engine.searchmin(d.nameset, rvalue_t(prefix), key).isnotnil();
    }
    bool next(data_t & d) {
        union_t const here = key;
        return d.engine.keysucc(d.nameset, here.getvalue(), key).isnotnil();
    }
};

void BM_EngineWalk(benchmark::State & state) { walks<enginewalker_t>(state); }

void BM_EngineFetch(benchmark::State & state) {
    fetchruns(state, [](data_t & d, std::string const & start, std::uint64_t & got) -> char const * {
        string_t const name = text(start);
        variant_t keys;
        if (!d.engine.dnldata(d.nameset, rvalue_t(name), dbadbs_t::allvalues, keys)) return "a name is missing";
        for (std::uint32_t k = 0; k < keys.getcount(); ++k) {
            union_t value;
            if (!d.engine.findindex(d.nameset, rvalue_t(name), d.mainset, keys.getvalueat(k), value))
                return "a listing is missing";
            ++got;
        }
        return nullptr;
    });
}

// ---- SQLite ----------------------------------------------------------------------------

bool stepkey(sqlite3_stmt * s, std::string const & from, std::string & key) {
    sqlite3_bind_text(s, 1, from.data(), int(from.size()), SQLITE_TRANSIENT);
    bool const row = sqlite3_step(s) == SQLITE_ROW;
    if (row) key.assign(reinterpret_cast<char const *>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_reset(s);
    return row;
}

struct sqlitewalker_t {
    std::string key;

    bool first(data_t & d, std::string const & from) { return stepkey(d.first, from, key); }
    bool next(data_t & d) {
        std::string const here = key;
        return stepkey(d.after, here, key);
    }
};

void BM_SqliteWalk(benchmark::State & state) { walks<sqlitewalker_t>(state); }

void BM_SqliteFetch(benchmark::State & state) {
    fetchruns(state, [](data_t & d, std::string const & name, std::uint64_t & got) -> char const * {
        std::vector<std::string> keys;
        sqlite3_bind_text(d.under, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(d.under) == SQLITE_ROW)
            keys.emplace_back(reinterpret_cast<char const *>(sqlite3_column_text(d.under, 0)),
                              sqlite3_column_bytes(d.under, 0));
        sqlite3_reset(d.under);
        if (keys.empty()) return "a name is missing";
        for (std::string const & k : keys) {
            sqlite3_bind_text(d.listing, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(d.listing) != SQLITE_ROW) return "a listing is missing";
            got += std::uint64_t(sqlite3_column_bytes(d.listing, 0));
            sqlite3_reset(d.listing);
        }
        return nullptr;
    });
}

BENCHMARK(BM_EngineWalk)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWalk)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFetch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteFetch)->UseRealTime()->Unit(benchmark::kMicrosecond);

KVN_BENCH_PEER("BM_EngineWalk/real_time", "BM_SqliteWalk/real_time");
KVN_BENCH_PEER("BM_EngineFetch/real_time", "BM_SqliteFetch/real_time");

}  // namespace

KVN_BENCH_MAIN()
