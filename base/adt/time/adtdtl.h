// dateline_t: the three dates the library keeps for a file, a folder, a
// property or a stored record: when it was created, last accessed and last
// modified. The file layer fills it, storage updates it, and containers of
// records compare and serialise it.
#pragma once

#include "adt/time/adtdte.h"

namespace kvn {

// Which of the three dates.
enum when_t : std::uint32_t {
    when_created = 0,
    when_accessed = 1,
    when_modified = 2,
};

class KVN_API dateline_t {
    KVN_RECORD_IDENTITY(tid_dateline)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared date line, built on first use.
    static dateline_t const & sample();

    // All three dates the current UTC time, from one reading of the clock
    // (err_range when it cannot be read).
    dateline_t();
    dateline_t(date_t const & created, date_t const & accessed, date_t const & modified) noexcept;
    dateline_t(dateline_t const & other) noexcept = default;
    dateline_t & operator=(dateline_t const & other) noexcept = default;
    virtual ~dateline_t();

    // ---- the dates; a selector above 2 raises err_range ----
    date_t const & getdate(when_t which) const;
    date_t const & getcdate() const noexcept { return dates_[when_created]; }
    date_t const & getadate() const noexcept { return dates_[when_accessed]; }
    date_t const & getmdate() const noexcept { return dates_[when_modified]; }
    void setdate(date_t const & d, when_t which);
    void setcdate(date_t const & d) noexcept { dates_[when_created] = d; }
    void setadate(date_t const & d) noexcept { dates_[when_accessed] = d; }
    void setmdate(date_t const & d) noexcept { dates_[when_modified] = d; }
    void setdates(date_t const & created, date_t const & accessed, date_t const & modified) noexcept;
    void getdates(date_t & created, date_t & accessed, date_t & modified) const noexcept;

    // The date becomes the current UTC time (err_range when the clock cannot
    // be read), or the beginning of time.
    void setcreatednow() { setcdate(date_t::getnow(true)); }
    void setaccessednow() { setadate(date_t::getnow(true)); }
    void setmodifiednow() { setmdate(date_t::getnow(true)); }
    void setcreatedbot() { setcdate(date_t::getbot()); }
    void setaccessedbot() { setadate(date_t::getbot()); }
    void setmodifiedbot() { setmdate(date_t::getbot()); }

    // Date a against date b (equal when a and b are one selector); the
    // selectors raise as getdate.
    bias_t comparedate(when_t a, when_t b) const;
    bool hasbias(when_t a, when_t b, bias_t const & expected) const { return comparedate(a, b) == expected; }
    // Raises err_traits when hasbias is false.
    void chkhasbias(when_t a, when_t b, bias_t const & expected) const;

    // The later (earlier) of the dates the flags choose: the created date
    // when both are false, else the accessed or the modified date, or with
    // both the later (earlier) of those two, the accessed one when equal.
    date_t const & getmaximum(bool accessed, bool modified) const noexcept;
    date_t const & getminimum(bool accessed, bool modified) const noexcept;

    // ---- comparison: the modified dates, then the accessed, then the
    // created ----
    bias_t comparewith(dateline_t const & other) const noexcept;
    static bias_t compare(dateline_t const & a, dateline_t const & b) noexcept { return a.comparewith(b); }
    bool operator<(dateline_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(dateline_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(dateline_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(dateline_t const & o) const noexcept { return comparewith(o).ge(); }
    bool operator==(dateline_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(dateline_t const & o) const noexcept { return comparewith(o).ne(); }

    // ---- serialised form: the three dates, created, accessed, modified,
    // each in its own form. serialize writes only in append mode;
    // deserialize changes the line and pos only when all three were read.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    // All three dates d.
    explicit dateline_t(date_t const & d) noexcept : dates_{d, d, d} {}
    static void chkwhen(when_t which);

    date_t dates_[3];
};

}  // namespace kvn
