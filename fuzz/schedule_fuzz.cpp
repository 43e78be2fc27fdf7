// Schedule rules from outside: every set of a schedule, its dates and the
// date a search starts from come from the input. The searches must agree
// with a scan of every minute through isinstance, the count must be the
// number of minutes the scan accepts, the n-th instances must be the
// searches repeated, and a schedule without a stop date must end its
// searches within its span.
//
// Input: the minutes (8 bytes, bits 0 to 59), hours (3 bytes), days of the
// month (4 bytes, bit k for day k + 1), weekdays (2 bytes, bits 0 to 13),
// weeks (1 byte, bits 0 to 4 for weeks 1 to 5), months (2 bytes, bits 0 to
// 11), a flags byte (bit 0: no stop date, bit 1: every year, bit 2: a year
// set missing the start's year), the start as days after 1 January 2000 (2
// bytes) and a minute of the day (2 bytes), the length in minutes (2 bytes,
// under 40 days), and the start of the search as minutes after the
// schedule's start, less 1440 (3 bytes).
#include <cstring>

#include "adt/text/adtsch.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t inputsize = 32;

std::uint64_t bitsat(std::uint8_t const * p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

void fill(bitset_t & s, std::uint32_t min, std::uint32_t max, std::uint64_t bits) {
    s = bitset_t(min, max, false);
    for (std::uint32_t v = min; v <= max; ++v)
        if (((bits >> (v - min)) & 1) != 0) s.include(v);
}

// The first instance after (before) from, as isinstance judges the dates a
// search looks at: one minute on from from (or from the start, the stop,
// when from lies beyond it), then every further minute at its first (last)
// second, up to limit minutes away. Only minutes whose hour and minute the
// sets hold are judged.
bool scan(schedule_t const & s, date_t const & from, std::int32_t step, std::int32_t limit, date_t & out) {
    date_t m(from);
    m.addinterval(step, itv_minute);
    if (step > 0 && m <= s.getstartdate()) {
        m = s.getstartdate();
        m.addinterval(step, itv_minute);
    }
    if (step < 0 && m >= s.getstopdate()) {
        m = s.getstopdate();
        m.addinterval(step, itv_minute);
    }
    for (std::int32_t i = 0; i < limit; ++i) {
        if (s.gethours().hasmember(m.gethour()) && s.getminutes().hasmember(m.getminute()) && s.isinstance(m)) {
            out = m;
            return true;
        }
        if (i == 0) m.settime(m.getminute(), step > 0 ? 0 : 59, 0);
        m.addinterval(step, itv_minute);
    }
    return false;
}

void checkbounded(schedule_t & s, date_t const & from) {
    s.setmaxspan(2);
    date_t r(from);
    if (s.after(from, r)) {
        require(r > from && s.isinstance(r), "an unbounded forward search found no instance");
        date_t back(from);
        if (s.before(r, back)) require(back < r && s.isinstance(back), "a backward search found no instance");
    } else {
        require(r.ismarked(), "a failed search left its result unmarked");
    }
    require(s.instance(0) == s.first(), "the first instance is not the first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < inputsize) return 0;
    std::uint8_t const flags = data[22];
    std::uint32_t const startday = std::uint32_t(bitsat(data + 23, 2));
    std::uint32_t const startminute = std::uint32_t(bitsat(data + 25, 2)) % 1440;
    std::uint32_t const length = 1 + std::uint32_t(bitsat(data + 27, 2)) % (40 * 1440);
    std::int32_t const offset = std::int32_t(bitsat(data + 29, 3) % (42 * 1440)) - 1440;

    date_t start(2000, 1, 1);
    start.setutcbias();
    start.adddays(double(startday));
    start.addinterval(std::int32_t(startminute), itv_minute);
    date_t stop(start);
    stop.addinterval(std::int32_t(length), itv_minute);

    schedule_t s(start, stop);
    bitset_t set;
    fill(set, 0, 59, bitsat(data, 8));
    s.setminutes(set);
    fill(set, 0, 23, bitsat(data + 8, 3));
    s.sethours(set);
    fill(set, 1, 32, bitsat(data + 11, 4));
    s.setdoms(set);
    fill(set, 0, 13, bitsat(data + 15, 2));
    s.setdows(set);
    fill(set, 1, 5, bitsat(data + 17, 1));
    s.setweeks(set);
    fill(set, 1, 12, bitsat(data + 18, 2));
    s.setmonths(set);
    if ((flags & 2) != 0) s.setnoyears(true);
    if ((flags & 4) != 0) s.delyear(start.getyear());

    date_t from(start);
    from.addinterval(offset, itv_minute);

    if ((flags & 1) != 0) {
        s.setnostopdate();
        checkbounded(s, from);
        return 0;
    }

    std::int32_t const window = std::int32_t(length) + 43 * 1440;
    date_t want(from), got(from);
    bool const hasnext = scan(s, from, 1, window, want);
    require(hasnext == s.after(from, got), "the forward search and the scan disagree on an instance");
    if (hasnext) require(want == got && s.isinstance(got), "the forward search found another date");
    bool const hasprev = scan(s, from, -1, window, want);
    require(hasprev == s.before(from, got), "the backward search and the scan disagree on an instance");
    if (hasprev) require(want == got && s.isinstance(got), "the backward search found another date");

    // The count is the instances the chain of searches finds, which the
    // n-th instances name one by one.
    std::uint32_t const count = s.getcount();
    if (count > 0 && count < 40) {
        date_t prev(start);
        for (std::uint32_t i = 0; i < count; ++i) {
            date_t const d = s.instance(i);
            require(!d.ismarked() && s.isinstance(d) && d > prev, "an n-th instance out of order");
            prev = d;
        }
        require(s.instance(count).ismarked(), "an instance past the count");
        require(s.rinstance(0) == s.last(), "the last instance is not the last");
    } else if (count == 0) {
        // The forward walks begin a minute after the start; only the
        // backward search reaches the start's own minute.
        date_t const last = s.last();
        date_t pastown(start);
        pastown.addinterval(1, itv_minute);
        require(s.first().ismarked() && (last.ismarked() || last < pastown), "a schedule without instances found one");
    }
    return 0;
}

// Rules with instances and without, bounded and not.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto make = [](std::uint64_t minutes, std::uint32_t hours, std::uint32_t doms, std::uint32_t dows,
                   std::uint8_t weeks, std::uint32_t months, std::uint8_t flags, std::uint16_t day,
                   std::uint16_t minute, std::uint16_t length, std::uint32_t offset) {
        bytes_t b(inputsize, 0);
        std::memcpy(&b[0], &minutes, 8);
        std::memcpy(&b[8], &hours, 3);
        std::memcpy(&b[11], &doms, 4);
        std::memcpy(&b[15], &dows, 2);
        b[17] = weeks;
        std::memcpy(&b[18], &months, 2);
        b[22] = flags;
        std::memcpy(&b[23], &day, 2);
        std::memcpy(&b[25], &minute, 2);
        std::memcpy(&b[27], &length, 2);
        std::memcpy(&b[29], &offset, 3);
        return b;
    };
    std::uint64_t const allminutes = (std::uint64_t(1) << 60) - 1;
    out.push_back(make(allminutes, 0xFFFFFF, 0xFFFFFFFF, 0x3FFF, 0x1F, 0xFFF, 0, 10, 600, 300, 0));
    out.push_back(make(1, 1 << 9, 0xFFFFFFFF, 0x0102, 0x1F, 0xFFF, 0, 40, 0, 20000, 3));
    out.push_back(make(1, 1, 1u << 31, 0x3FFF, 0x1F, 0xFFF, 0, 50, 0, 57000, 9));
    out.push_back(make(1, 1 << 12, 0xFFFFFFFF, 0x2020, 0x10, 0xFFF, 0, 1500, 0, 50000, 1));
    out.push_back(make(1, 1, 1u << 29, 0x3FFF, 0x1F, 2, 1, 0, 0, 0, 0));
    out.push_back(make(allminutes, 0xFFFFFF, 0xFFFFFFFF, 0x3FFF, 0x1F, 0xFFF, 3, 0, 0, 0, 0));
    out.push_back(make(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0));
    return out;
}
