// Terminals for the tests of the buffered files and streams: one whose
// transfers follow a script (so that a test can make a terminal answer 0
// bytes, a short count or a failure at a chosen call), registered under a
// number of its own so that handles hold it as it is; every copy of it
// shares its script. And file terminals made from a path.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "adt/files/adttrm.h"
#include "adt/handles/adttpl.h"

namespace kvntest {

// What a scripted terminal does and what it saw.
struct script_t {
    // One entry a read: the bytes it delivers ("" delivers none and
    // succeeds); a read past the entries delivers none. fails: the read
    // number (from 0) that fails.
    std::deque<std::string> reads;
    std::uint32_t failread = ~std::uint32_t(0);
    // The most bytes one write takes (0: none); writes past failwrite fail.
    std::uint64_t writecap = ~std::uint64_t(0);
    std::uint32_t failwrite = ~std::uint32_t(0);
    bool direct = false;
    std::string written;
    std::uint32_t nreads = 0;
    std::uint32_t nwrites = 0;
    // The limits the transfer loop waited with, in milliseconds.
    std::vector<double> waits;
};

class scriptterm_t : public kvn::terminal_t {
public:
    static constexpr kvn::typeid_t number = kvn::typeid_t(3400);
    static scriptterm_t const & sample();

    scriptterm_t() : script_(std::make_shared<script_t>()) {}
    kvn::typeid_t getvt() const override { return number; }

    script_t & script() const { return *script_; }

    bool isdirect() const override { return script_->direct; }
    bool isopened() const override { return open_; }
    bool open(std::uint32_t & access, std::uint32_t &) override {
        open_ = true;
        setaccessmode(access);
        return true;
    }
    bool close() override {
        open_ = false;
        return true;
    }
    bool read(void * buffer, kvn::ucard_t & count) override;
    bool write(void const * buffer, kvn::ucard_t & count) override;
    bool fseek(kvn::ucard_t const & position, kvn::ucard_t & result) override {
        result = position;
        return true;
    }
    bool rseek(kvn::ucard_t const & offset, kvn::ucard_t & result) override {
        result = offset;
        return true;
    }
    // Records the limit and sleeps it out, as a descriptor that never
    // becomes ready would.
    bool awaitio(bool write, kvn::period_t const & limit) override;

private:
    std::shared_ptr<script_t> script_;
    bool open_ = false;
};

// Registers the test terminals' descriptors once; every helper below calls
// it.
void registertestterms();

// A handle on a new scripted terminal, and the script it follows.
kvn::terminal_p makescripted(script_t *& script);
// A handle on a new file terminal over the file at path.
kvn::terminal_p makepath(std::string const & path);

}  // namespace kvntest
