// Dates: building a date from fields and taking its day number, shifting by
// a calendar month, counting the days between two dates and formatting an
// HTTP date, against the civil calendar of <chrono> and strftime. The run
// ends with the ratio of each library operation's time to its standard
// alternative's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "adt/text/adtdst.h"
#include "adt/time/adtdte.h"
#include "benchmain.h"

using namespace kvn;
namespace chr = std::chrono;

namespace {

// The fields of step i: dates spread over four centuries.
struct fields_t {
    std::int32_t y;
    std::uint8_t m, d, h, mi, s;
    std::uint16_t ms;
};

fields_t fieldsof(std::uint32_t i) {
    return {std::int32_t(1800 + i % 400), std::uint8_t(1 + i % 12),    std::uint8_t(1 + i % 28), std::uint8_t(i % 24),
            std::uint8_t(i % 60),         std::uint8_t((i / 60) % 60), std::uint16_t(i % 1000)};
}

// Building from fields with validation and taking the day number.
void fields_lib(benchmark::State & state) {
    date_t d(2000, 1, 1);
    d.setutcbias();
    std::uint32_t i = 0;
    for (auto _ : state) {
        fields_t const f = fieldsof(++i);
        d.setdatetime(f.y, f.m, f.d, f.h, f.mi, f.s, f.ms);
        benchmark::DoNotOptimize(d.getjdno());
    }
}

void fields_std(benchmark::State & state) {
    std::uint32_t i = 0;
    for (auto _ : state) {
        fields_t const f = fieldsof(++i);
        chr::year_month_day const ymd{chr::year(f.y), chr::month(f.m), chr::day(f.d)};
        auto const t = chr::sys_days(ymd.ok() ? ymd : ymd.year() / ymd.month() / chr::last) + chr::hours(f.h) +
                       chr::minutes(f.mi) + chr::seconds(f.s) + chr::milliseconds(f.ms);
        double const jd = chr::duration<double, chr::days::period>(t.time_since_epoch()).count() + 2440587.5;
        benchmark::DoNotOptimize(jd);
    }
}

// A new date from fields, which reads the local zone's bias.
void construct_lib(benchmark::State & state) {
    std::uint32_t i = 0;
    for (auto _ : state) {
        fields_t const f = fieldsof(++i);
        date_t const d(f.y, f.m, f.d, f.h, f.mi, f.s, f.ms);
        benchmark::DoNotOptimize(d.getyear());
    }
}

void construct_std(benchmark::State & state) {
    std::uint32_t i = 0;
    for (auto _ : state) {
        fields_t const f = fieldsof(++i);
        std::tm t{};
        t.tm_year = f.y - 1900;
        t.tm_mon = f.m - 1;
        t.tm_mday = f.d;
        t.tm_hour = f.h;
        t.tm_min = f.mi;
        t.tm_sec = f.s;
        t.tm_isdst = -1;
        benchmark::DoNotOptimize(std::mktime(&t));
    }
}

// One calendar month on, the day held to the month's last.
void addmonth_lib(benchmark::State & state) {
    date_t d(2000, 1, 31, 12);
    for (auto _ : state) {
        d.addinterval(1, itv_month);
        if (d.getyear() > 2400) d.setyear(2000);
        benchmark::DoNotOptimize(d.getdom());
    }
}

void addmonth_std(benchmark::State & state) {
    chr::year_month_day ymd{chr::year(2000), chr::January, chr::day(31)};
    chr::day const want = ymd.day();
    for (auto _ : state) {
        chr::year_month_day next = ymd.year() / ymd.month() / want;
        next = next.year() / (next.month() + chr::months(1)) / want;
        if (!next.ok()) next = next.year() / next.month() / chr::last;
        if (next.year() > chr::year(2400)) next = chr::year(2000) / next.month() / next.day();
        ymd = next;
        benchmark::DoNotOptimize(ymd);
    }
}

// Whole days between two dates in two zones.
void daysbetween_lib(benchmark::State & state) {
    date_t a(2007, 3, 15, 14, 5, 9, 123), b(1999, 12, 31, 23, 0, 0, 0);
    a.setbias(-5.0 / 24);
    b.setutcbias();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.subasinterval(b, itv_day));
        a.addinterval(1, itv_millisec);
    }
}

void daysbetween_std(benchmark::State & state) {
    auto a = chr::sys_days(chr::year(2007) / 3 / 15) + chr::hours(14 + 5) + chr::minutes(5) + chr::seconds(9) +
             chr::milliseconds(123);
    auto const b = chr::sys_days(chr::year(1999) / 12 / 31) + chr::hours(23);
    for (auto _ : state) {
        benchmark::DoNotOptimize(chr::duration_cast<chr::days>(a - b).count());
        a += chr::milliseconds(1);
    }
}

// An HTTP date.
void format_lib(benchmark::State & state) {
    date_t d(2007, 3, 15, 14, 5, 9, 0);
    d.setutcbias();
    datestr_t s(strhdl_t::init("%a, %d %b %Y %H:%M:%S GMT", 1, 0), d);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.format(d).getlength());
        d.addinterval(1, itv_second);
    }
}

void format_std(benchmark::State & state) {
    std::time_t t = 1173967509;
    char buf[64];
    for (auto _ : state) {
        std::tm const parts = *std::gmtime(&t);
        benchmark::DoNotOptimize(std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &parts));
        ++t;
    }
}

}  // namespace

BENCHMARK(fields_lib)->Name("fields/date_t");
BENCHMARK(fields_std)->Name("fields/chrono");
BENCHMARK(construct_lib)->Name("construct/date_t");
BENCHMARK(construct_std)->Name("construct/mktime");
BENCHMARK(addmonth_lib)->Name("addmonth/date_t");
BENCHMARK(addmonth_std)->Name("addmonth/chrono");
BENCHMARK(daysbetween_lib)->Name("daysbetween/date_t");
BENCHMARK(daysbetween_std)->Name("daysbetween/chrono");
BENCHMARK(format_lib)->Name("format/datestr_t");
BENCHMARK(format_std)->Name("format/strftime");

KVN_BENCH_PEER("fields/date_t", "fields/chrono");
KVN_BENCH_PEER("construct/date_t", "construct/mktime");
KVN_BENCH_PEER("addmonth/date_t", "addmonth/chrono");
KVN_BENCH_PEER("daysbetween/date_t", "daysbetween/chrono");
KVN_BENCH_PEER("format/datestr_t", "format/strftime");

KVN_BENCH_MAIN()
