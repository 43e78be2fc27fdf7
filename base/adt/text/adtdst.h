// datestr_t: a date turned into text by a format string of %-codes, in
// English whatever the system's locale. The object is a string holding the
// last text it made, next to the date and the format that made it. The log
// ("%d%b%Y@%H:%M", "%Y%m%d"), HTTP dates ("%a, %d %b %Y %H:%M:%S GMT"), pages
// and record stamps are written with it.
#pragma once

#include "adt/time/adtdte.h"
#include "adt/types/adtstr.h"

namespace kvn {

class KVN_API datestr_t : public string_t {
    KVN_IDENTITY(tid_datestr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static datestr_t const & sample();

    // The default date and an empty format; the text is empty until format
    // runs. The default date reads the system zone (err_range when it
    // cannot be read).
    datestr_t();
    datestr_t(datestr_t const & other) = default;
    // The format and the date; the text is empty.
    datestr_t(string_t const & fmt, date_t const & date);
    datestr_t & operator=(datestr_t const & other) = default;
    ~datestr_t() override;

    // Rebuilds the text from the date and the format and answers it. A
    // format holding a character above 0xFF cannot be read and gives the
    // empty text. Characters other than "%" are copied; "%" and a code
    // give the code's text; "%" and any other character give that
    // character ("%%" gives "%"); a "%" at the end gives itself.
    //   %a %A  weekday, abbreviated or in full    %b %h %B  month, the same
    //   %c     "Thu Mar 15 14:05:09 2007"         %x        "Thu Mar 15 2007"
    //   %X     "14:05:09"                         %d %e     day, "05" or " 5"
    //   %H %I  hour of 24 or 12, two digits       %p        AM or PM
    //   %M %S  minute, second, two digits         %m        month, two digits
    //   %j     day of the year, three digits      %w        weekday, 0 Sunday
    //   %U     block of seven days from 1 January %W        row, Monday first
    //   %y     year mod 100 (sign of the year)    %Y        year
    //   %z     zone offset "-0500"                %Z        " GMT-0500"
    string_t const & format();
    string_t const & format(date_t const & date);
    string_t const & format(string_t const & fmt, date_t const & date);
    string_t const & operator()(string_t const & fmt, date_t const & date) { return format(fmt, date); }

    string_t const & gettext() const noexcept { return *this; }
    string_t const & operator()() const noexcept { return *this; }
    date_t const & getdate() const noexcept { return date_; }
    string_t const & getfmtstr() const noexcept { return fmt_; }
    operator date_t() const noexcept { return date_; }

    // The dates, then the formats; the texts take no part.
    bias_t comparewith(datestr_t const & other) const noexcept;
    static bias_t compare(datestr_t const & a, datestr_t const & b) noexcept { return a.comparewith(b); }
    bool operator<(datestr_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(datestr_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(datestr_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(datestr_t const & o) const noexcept { return comparewith(o).ge(); }
    bool operator==(datestr_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(datestr_t const & o) const noexcept { return comparewith(o).ne(); }

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The index in the name table of a weekday's or a month's name;
    // err_range for a weekday above 6 or a month outside 1 to 12.
    static std::uint32_t xlate(dow_t dow, bool abbreviated);
    static std::uint32_t xlate(std::uint32_t month, bool abbreviated);
    // The zone offset text of the date: "+0000", "-0500", "+0530".
    string_t getbias() const;

private:
    date_t date_;
    string_t fmt_;
};

}  // namespace kvn
