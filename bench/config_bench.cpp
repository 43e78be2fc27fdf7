// Loading a configuration of about 1 MiB (sections of map-valued entries, as
// the settings file holds them) and querying every entry of it, against the
// plain peer: the same text cut into a std::map from "section/entry" to the
// value's lines, and the same look-ups there. The run ends with the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adt/files/adtcfg.h"
#include "benchmain.h"

using namespace kvn;

namespace {

// Text and names are built together, so keys lists the entries in the order the text holds them;
// both query benchmarks walk that list.
struct corpus_t {
    std::string text;
    std::vector<std::pair<std::string, std::string>> keys;  // section, entry
};

// Sections of 64 entries, each a note and a value of four map items.
corpus_t const & corpus() {
    // Built once, on the first call, and shared by all four benchmarks, so both sides load the
    // same bytes and look up the same names.
    static corpus_t const c = [] {
        corpus_t c;
        // The size is tested only between sections, so the text ends with a whole section and runs
        // somewhat past 1 MiB. As s only grows, no section name repeats.
        for (std::uint32_t s = 0; c.text.size() < (1u << 20); ++s) {
            std::string const sec = "section" + std::to_string(s);
            c.text += "\r\nsection " + sec + "\r\n{\r\n   // section " + sec + "\r\n";
            for (std::uint32_t e = 0; e < 64; ++e) {
                // With s = 0 and e = 5 this writes entry5 under section0, holding
                // host=host5.example, &port=8005, &user=someone and &path=/var/lib/data0. Only the
                // items after the first start with an ampersand.
                std::string const ent = "entry" + std::to_string(e);
                c.text += "   \r\n   entry " + ent + "\r\n   {\r\n      // about " + ent + "\r\n";
                c.text += "      host=host" + std::to_string(e) +
                          ".example\r\n      &port=" + std::to_string(8000 + e) +
                          "\r\n      &user=someone\r\n      &path=/var/lib/data" + std::to_string(s) + "\r\n   }\r\n";
                c.keys.emplace_back(sec, ent);
            }
            c.text += "}\r\n";
        }
        return c;
    }();
    return c;
}

// The length is passed explicitly and narrowed to 32 bits, which is ample for a corpus of about 1
// MiB.
string_t s8(std::string const & t) { return strhdl_t::init(t.data(), 1, std::uint32_t(t.size())); }

// The plain peer: the same line rules (trimmed lines, "section ", "entry ",
// braces, notes) into a std::map keyed by "section/entry".
using plainmap_t = std::map<std::string, std::string>;

// The result is a view into the caller's characters and lives no longer than they do. For "  ab\r"
// the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
std::string_view trimmed(std::string_view v) {
    std::size_t const a = v.find_first_not_of(" \r\n\t");
    // A blank line has no first kept character, and substr would throw on npos, so it returns an
    // empty view early.
    if (a == std::string_view::npos) return {};
    return v.substr(a, v.find_last_not_of(" \r\n\t") - a + 1);
}

// One pass with three states: 0 outside a section, 1 inside a section, 2 inside an entry. A line
// that fits no rule of the current state is skipped, which is how the opening brace after a
// section name is passed over.
plainmap_t plainparse(std::string const & text) {
    plainmap_t out;
    std::string sec, ent, value;
    int state = 0;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t at = text.find('\n', from);
        // A last line without a newline ends at the end of the text; from then becomes size + 1
        // and the loop stops.
        if (at == std::string::npos) at = text.size();
        std::string_view const line = trimmed(std::string_view(text).substr(from, at - from));
        from = at + 1;
        if (state == 0 && line.starts_with("section ")) {
            // The name starts after the 8 characters of "section " and stops before a brace on the
            // same line. For "section a {" the brace is at 10, so 2 characters are taken and
            // trimmed to "a".
            sec = std::string(
                trimmed(line.substr(8, line.find('{') == std::string_view::npos ? line.npos : line.find('{') - 8)));
            state = 1;
        } else if (state == 1 && line.starts_with("entry ")) {
            ent = std::string(trimmed(line.substr(6)));
            value.clear();
            state = 2;
        } else if (state == 1 && line.starts_with("}")) {
            state = 0;
        } else if (state == 2 && line.starts_with("}")) {
            // The entry is stored only at its closing brace, when all its lines are gathered.
            // emplace keeps the first value if a key comes twice.
            out.emplace(sec + "/" + ent, value);
            state = 1;
        } else if (state == 2 && !line.starts_with("{") && !line.starts_with("//") && !line.empty()) {
            // The separator goes in only between lines, so the four items of a corpus entry are
            // joined by three line breaks with none at the end.
            if (!value.empty()) value += "\r\n";
            value += line;
        }
    }
    return out;
}

void BM_ConfigLoad(benchmark::State & state) {
    // Converted once ahead of the loop, so the conversion is not part of the load time.
    string_t const text = s8(corpus().text);
    for (auto _ : state) {
        // A new object each round makes every load start from empty; its construction and
        // destruction are timed too, as are those of the map in the plain peer.
        config_t c;
        if (!c.loadtext(text)) state.SkipWithError("the configuration did not load");
        benchmark::DoNotOptimize(c.getnsections());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(corpus().text.size()));
}

void BM_PlainLoad(benchmark::State & state) {
    for (auto _ : state) {
        plainmap_t const m = plainparse(corpus().text);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(corpus().text.size()));
}

void BM_ConfigQuery(benchmark::State & state) {
    config_t c;
    c.loadtext(s8(corpus().text));
    std::vector<std::pair<string_t, string_t>> keys;
    // The names are converted before timing starts, which leaves only the look-ups in the loop.
    for (auto const & [sec, ent] : corpus().keys) keys.emplace_back(s8(sec), s8(ent));
    string_t value;
    for (auto _ : state)
        for (auto const & [sec, ent] : keys) benchmark::DoNotOptimize(c.fetchentry(sec, ent, value));
    // One iteration asks for every entry, so the item count is iterations times keys and the rate
    // reads as look-ups per second.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(keys.size()));
}

void BM_PlainQuery(benchmark::State & state) {
    plainmap_t const m = plainparse(corpus().text);
    std::vector<std::string> keys;
    // The key must be joined with the same "/" that plainparse uses, or every find would miss.
    for (auto const & [sec, ent] : corpus().keys) keys.push_back(sec + "/" + ent);
    for (auto _ : state)
        for (std::string const & k : keys) benchmark::DoNotOptimize(m.find(k));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(keys.size()));
}

}  // namespace

BENCHMARK(BM_ConfigLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuery)->Unit(benchmark::kMillisecond);
KVN_BENCH_PEER("BM_ConfigLoad", "BM_PlainLoad");
KVN_BENCH_PEER("BM_ConfigQuery", "BM_PlainQuery");

KVN_BENCH_MAIN()
