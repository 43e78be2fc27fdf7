// The pipe terminals. fifoterm_t is a named pipe that one side serves and the
// other opens as a client: here a local stream socket named by a single name
// in the user's runtime folder. pipeterm_t is an anonymous pipe whose two ends
// the terminal holds itself (what it writes it reads back), opened by count.
// Both are stream terminals without random access, and neither ever waits:
// a read answers what is waiting.
#pragma once

#include <string>

#include "adt/files/adtstc.h"

namespace kvn {

class KVN_API fifoterm_t : public streamterm_t {
    KVN_IDENTITY(tid_fifoterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static fifoterm_t const & sample();
    static bias_t compare(fifoterm_t const &, fifoterm_t const &) noexcept { return bias_t(); }

    // The flag bits.
    static constexpr std::uint32_t serverflag = 1;
    static constexpr std::uint32_t createflag = 2;  // only a server has it

    // A client without a device.
    fifoterm_t();
    fifoterm_t(string_t const & device, bool server);
    fifoterm_t(fifoterm_t const & other) = default;
    fifoterm_t & operator=(fifoterm_t const & other) = default;
    ~fifoterm_t() override;

    bias_t comparewith(fifoterm_t const & other) const { return terminal_t::comparewith(other); }

    // A device name names one pipe of the runtime folder: not empty, no
    // separator ("/" or "\"), no zero character, not "." or "..".
    static bool isdevicename(string_t const & device);
    // The pipe's name in the file system; false for a device that is not a
    // single name or when the runtime folder cannot be had.
    bool getsysname(std::string & name) const;

    bool isserver() const noexcept { return getflag(serverflag); }
    bool isclient() const noexcept { return !isserver(); }
    bool getcreateonopen() const noexcept { return getflag(createflag); }
    // Sets create-on-open only when on and the terminal is a server; clears
    // it otherwise.
    void setcreateonopen(bool on) noexcept { setflag(createflag, on && isserver()); }
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }

    // The pipe exists.
    bool iscreated() const override;
    bias_t compareterm(terminal_t const & other) const override;
    // A client closes its end. A server shuts its client's connection, so
    // what it wrote still arrives, then removes the pipe.
    bool close() override;
    bool closetrash() override;
    // Sets create-on-open (a client keeps it off); true.
    bool create() override;
    // False unless share is 0. A server with create-on-open makes the pipe
    // and listens without waiting for a client; a client connects to it.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    bool createopen(std::uint32_t & access, std::uint32_t & share) override;
    // What is waiting / what the pipe takes now: count becomes the bytes
    // moved; false only when none moved. A server that has no client yet
    // takes one that is waiting first.
    bool read(void * buffer, ucard_t & count) override;
    bool write(void const * buffer, ucard_t & count) override;
    // The handle is not a pipe.
    bool diverted() const override;
    // Waits on the connection (a server without a client: for one to come).
    bool awaitio(bool write, period_t const & limit) override;

protected:
    void setflag(std::uint32_t mask, bool on) noexcept;

private:
    // The connection bytes move on: the client's own, or the server's
    // client (taken when one waits); -1 when there is none.
    std::int32_t linkfd();
    bool openserver(std::string const & name, std::uint32_t access);
    bool openclient(std::string const & name, std::uint32_t access);

    std::uint32_t flags_;
    // A server's connection to its client.
    token_t link_;
    std::uint32_t linkaccess_ = 0;
};

class KVN_API pipeterm_t : public streamterm_t {
    KVN_IDENTITY(tid_pipeterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static pipeterm_t const & sample();
    static bias_t compare(pipeterm_t const &, pipeterm_t const &) noexcept { return bias_t(); }

    pipeterm_t();
    // Every field; both ends duplicated.
    pipeterm_t(pipeterm_t const & other) = default;
    pipeterm_t & operator=(pipeterm_t const & other) = default;
    ~pipeterm_t() override;

    bias_t comparewith(pipeterm_t const & other) const { return terminal_t::comparewith(other); }

    std::uint64_t getopens() const noexcept { return opens_; }
    // Taken only while exactly one open is counted: the first opener's
    // modes stand for the pipe's life.
    void setsharemode(std::uint32_t mode) override;
    void setaccessmode(std::uint32_t mode) override;

    bias_t compareterm(terminal_t const & other) const override;
    // The first open makes the pipe (share 0, both access bits); later
    // opens need an access bit of the pipe's and its share mode, and only
    // count.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    bool createopen(std::uint32_t & access, std::uint32_t & share) override { return open(access, share); }
    // The last close closes both ends; earlier ones only count.
    bool close() override;
    bool closetrash() override { return close(); }
    // From the read end / to the write end, never waiting: count becomes
    // the bytes moved; false only when none moved.
    bool read(void * buffer, ucard_t & count) override;
    bool write(void const * buffer, ucard_t & count) override;
    // The write end is not a pipe.
    bool diverted() const override;
    // Standard input gets a copy of the read end, any other stream a copy
    // of the write end.
    bool capture(ioclass_t const & ioclass) override;
    // The read end waits for bytes, the write end for room.
    bool awaitio(bool write, period_t const & limit) override;

private:
    std::uint64_t opens_;
    token_t readend_;
};

}  // namespace kvn
