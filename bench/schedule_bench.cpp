// Schedules over ten years of minutes: the search for a rare instance that
// lies ten years after the start (13 December on a Friday at 13:13), and
// the count of every office half hour of ten years, against the obvious
// loop over every minute of std::chrono that tests the same fields. The run
// ends with the ratio of each schedule operation's time to its loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "adt/text/adtsch.h"
#include "benchmain.h"

using namespace kvn;
namespace chr = std::chrono;

namespace {

date_t utc(std::int32_t y, std::uint8_t mo, std::uint8_t d) {
    date_t t(y, mo, d);
    t.setutcbias();
    return t;
}

constexpr chr::sys_days startday = chr::year(2003) / chr::January / 1;
constexpr chr::sys_days stopday = chr::year(2013) / chr::December / 31;

// The fields of minute t.
struct fields_t {
    chr::year_month_day ymd;
    chr::weekday wd;
    std::int64_t hour, minute;
};

fields_t fieldsof(chr::sys_time<chr::minutes> t) {
    chr::sys_days const day = chr::floor<chr::days>(t);
    std::int64_t const m = (t - day).count();
    return {chr::year_month_day(day), chr::weekday(day), m / 60, m % 60};
}

schedule_t friday13() {
    schedule_t s(utc(2003, 1, 1), utc(2013, 12, 31));
    s.addall();
    s.delallmonths();
    s.addmonth(12);
    s.delalldoms();
    s.adddom(13);
    s.delalldows();
    s.adddow(dow_fri);
    s.delallhours();
    s.addhour(13);
    s.delallminutes();
    s.addminute(13);
    return s;
}

bool isfriday13(fields_t const & f) {
    return f.ymd.month() == chr::December && f.ymd.day() == chr::day(13) && f.wd == chr::Friday && f.hour == 13 &&
           f.minute == 13;
}

void search_lib(benchmark::State & state) {
    schedule_t const s = friday13();
    for (auto _ : state) {
        date_t const d = s.first();
        benchmark::DoNotOptimize(d.getyear());
    }
    if (s.first().getyear() != 2013) state.SkipWithError("the schedule missed 13 December 2013");
}

void search_std(benchmark::State & state) {
    std::int32_t year = 0;
    for (auto _ : state) {
        for (chr::sys_time<chr::minutes> t = startday + chr::minutes(1); t < stopday; t += chr::minutes(1)) {
            fields_t const f = fieldsof(t);
            if (isfriday13(f)) {
                year = int(f.ymd.year());
                break;
            }
        }
        benchmark::DoNotOptimize(year);
    }
    if (year != 2013) state.SkipWithError("the loop missed 13 December 2013");
}

// Monday to Friday, 09:00 to 17:30 on the hour and half hour.
schedule_t office() {
    schedule_t s(utc(2003, 1, 1), utc(2013, 1, 1));
    s.addall();
    s.setdows(schedule_t::weekdays());
    s.sethours(schedule_t::nine2five());
    s.delallminutes();
    s.addminute(0);
    s.addminute(30);
    return s;
}

bool isoffice(fields_t const & f) {
    unsigned const wd = f.wd.c_encoding();
    return wd >= 1 && wd <= 5 && f.hour >= 9 && f.hour <= 17 && (f.minute == 0 || f.minute == 30);
}

// Weekdays of 2003 to 2012 times 18 half hours.
std::uint32_t officecount() {
    std::uint32_t days = 0;
    for (chr::sys_days d = startday; d < chr::sys_days(chr::year(2013) / chr::January / 1); d += chr::days(1)) {
        unsigned const wd = chr::weekday(d).c_encoding();
        days += wd >= 1 && wd <= 5 ? 1 : 0;
    }
    return days * 18;
}

void count_lib(benchmark::State & state) {
    schedule_t const s = office();
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = s.getcount();
        benchmark::DoNotOptimize(n);
    }
    if (n != officecount()) state.SkipWithError("the schedule counted wrongly");
}

void count_std(benchmark::State & state) {
    chr::sys_days const stop = chr::year(2013) / chr::January / 1;
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (chr::sys_time<chr::minutes> t = startday + chr::minutes(1); t < stop; t += chr::minutes(1))
            n += isoffice(fieldsof(t)) ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
    if (n != officecount()) state.SkipWithError("the loop counted wrongly");
}

}  // namespace

BENCHMARK(search_lib)->Name("tenyearsearch/schedule_t")->Unit(benchmark::kMicrosecond);
BENCHMARK(search_std)->Name("tenyearsearch/chrono")->Unit(benchmark::kMicrosecond);
BENCHMARK(count_lib)->Name("tenyearcount/schedule_t")->Unit(benchmark::kMicrosecond);
BENCHMARK(count_std)->Name("tenyearcount/chrono")->Unit(benchmark::kMicrosecond);

KVN_BENCH_PEER("tenyearsearch/schedule_t", "tenyearsearch/chrono");
KVN_BENCH_PEER("tenyearcount/schedule_t", "tenyearcount/chrono");

KVN_BENCH_MAIN()
