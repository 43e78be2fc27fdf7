// stdio_t: the three standard streams of the process as stream handles:
// standard input for reading, standard output for writing and standard
// error for tracing. A console program reads lines and writes text through
// it whether a stream is the console, a file or a pipe; isdiverted tells it
// when a stream has been redirected away from the console. The CGI
// interface is built on it.
#pragma once

#include "adt/files/adtstm.h"

namespace kvn {

class KVN_API stdio_t : public object_t {
    KVN_ROOT_IDENTITY(tid_stdio)

public:
    static constexpr bool memsetable() noexcept { return false; }
    // Values have no order: the static compare answers undetermined.
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    // Built on first use with the default constructor, so it opens the
    // three streams then.
    static stdio_t const & sample();
    static bias_t compare(stdio_t const &, stdio_t const &) noexcept { return bias_t(); }

    // Record size 1, unbuffered, opened.
    stdio_t();
    // Unbuffered; opened only when open is set.
    stdio_t(std::uint32_t recsz, bool open);
    // The three window sizes in bytes; opened.
    stdio_t(std::uint32_t inbuf, std::uint32_t outbuf, std::uint32_t errbuf, std::uint32_t recsz);
    // The three handles, then opened (an open stream only checks its modes).
    stdio_t(stdio_t const & other);
    stdio_t & operator=(stdio_t const & other);
    // close(), then the handles.
    virtual ~stdio_t();

    // Input, then output, then error; the first difference decides.
    bias_t comparewith(stdio_t const & other) const;
    bool operator==(stdio_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(stdio_t const & o) const { return !comparewith(o).eq(); }

    // ---- standard input ----
    bool readch(std::uint32_t & ch) { return in_.readch(ch); }
    bool readbuf(buffer_t & b, ucard_t & records) { return in_.readbuf(b, records); }
    ucard_t readln(string_t & s, std::uint32_t end, bool mark) { return in_.readln(s, end, mark); }
    ucard_t readstr(string_t & s, std::uint32_t n, bool mark) { return in_.readstr(s, n, mark); }

    // ---- standard output ----
    bool writech(std::uint32_t const & ch) { return out_.writech(ch); }
    bool writebuf(buffer_t const & b, ucard_t & records) { return out_.writebuf(b, records); }
    ucard_t writeln(string_t const & s, std::uint32_t end) { return out_.writeln(s, end); }
    ucard_t writestr(string_t const & s, std::uint32_t max) { return out_.writestr(s, max); }
    ucard_t writestrnch(string_t const & s, std::uint32_t ch) { return out_.writestrnch(s, ch); }

    // ---- standard error ----
    bool tracech(std::uint32_t const & ch) { return err_.writech(ch); }
    bool tracebuf(buffer_t const & b, ucard_t & records) { return err_.writebuf(b, records); }
    ucard_t traceln(string_t const & s, std::uint32_t end) { return err_.writeln(s, end); }
    ucard_t tracestr(string_t const & s, std::uint32_t max) { return err_.writestr(s, max); }

    // ---- per stream: 1 error, 2 input, 4 output; any other raises err_range ----
    bool isdiverted(ioclass_t const & ioclass) const { return pick(ioclass).isdiverted(); }
    bool roll(ioclass_t const & ioclass) { return pick(ioclass).roll(); }
    bool rewind(ioclass_t const & ioclass) { return pick(ioclass).rewind(); }
    bool truncate(ioclass_t const & ioclass) { return pick(ioclass).truncate(); }
    bool atbof(ioclass_t const & ioclass) const { return pick(ioclass).atbof(); }
    bool ateof(ioclass_t const & ioclass) const { return pick(ioclass).ateof(); }
    bool seek(ioclass_t const & ioclass, std::int32_t n) { return pick(ioclass).seek(n); }
    bool fseek(ioclass_t const & ioclass, ucard_t const & records) { return pick(ioclass).fseek(records); }
    bool rseek(ioclass_t const & ioclass, ucard_t const & records) { return pick(ioclass).rseek(records); }
    bool flush(ioclass_t const & ioclass) { return pick(ioclass).flush(false); }
    bool freshen(ioclass_t const & ioclass) { return pick(ioclass).freshen(); }
    bool advance(ioclass_t const & ioclass) { return pick(ioclass).advance(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // 2 input, 4 output, anything else error; never raises.
    streak_t & getstdio(ioclass_t const & ioclass) noexcept;
    streak_t & getstderr() noexcept { return err_; }
    // Input (2, 0), output (4, 0), error (8, 0), stopping at the first
    // failure; true when all three opened.
    bool open();
    // Flushes output and error (a failure closes nothing and answers
    // false), then closes all three.
    bool close();

private:
    streak_t & pick(ioclass_t const & ioclass);
    streak_t const & pick(ioclass_t const & ioclass) const;

    streak_t in_;
    streak_t out_;
    streak_t err_;
};

}  // namespace kvn
