// A terminal over bytes in memory, for the harnesses of the stream readers:
// it reads and writes at a position that seeks move, as a disk file does,
// so the buffered file's windows work over it. Registered once under a
// number of the other deliverables' range.
#pragma once

#include <cstring>
#include <vector>

#include "adt/files/adttrm.h"
#include "registry/adtgen.h"

namespace kvnfuzz {

class memterm_t : public kvn::terminal_t {
    KVN_IDENTITY(kvn::typeid_t(3300))

public:
    static memterm_t const & sample() {
        static memterm_t const s;
        return s;
    }
    static kvn::bias_t compare(memterm_t const &, memterm_t const &) noexcept { return kvn::bias_t(); }

    std::vector<unsigned char> bytes;

    bool isopened() const override { return open_; }
    bool open(std::uint32_t &, std::uint32_t &) override { return open_ = true; }
    bool close() override {
        open_ = false;
        return true;
    }
    bool read(void * to, kvn::ucard_t & n) override {
        if (n >= maxtransfer) return false;
        kvn::ucard_t const left = pos_ < bytes.size() ? bytes.size() - pos_ : 0;
        if (n > left) n = left;
        if (n != 0) std::memcpy(to, bytes.data() + pos_, std::size_t(n));
        pos_ += n;
        return true;
    }
    bool write(void const * from, kvn::ucard_t & n) override {
        if (n >= maxtransfer) return false;
        if (bytes.size() < pos_ + n) bytes.resize(std::size_t(pos_ + n));
        if (n != 0) std::memcpy(bytes.data() + pos_, from, std::size_t(n));
        pos_ += n;
        return true;
    }
    bool fseek(kvn::ucard_t const & p, kvn::ucard_t & result) override {
        result = pos_ = p;
        return true;
    }
    bool rseek(kvn::ucard_t const & back, kvn::ucard_t & result) override {
        if (back > bytes.size()) return false;
        result = pos_ = bytes.size() - back;
        return true;
    }
    bool resize(kvn::ucard_t const & size, bool) override {
        bytes.resize(std::size_t(size));
        return true;
    }
    // The end of memory is final.
    bool awaitio(bool, kvn::period_t const &) override { return false; }

    // The terminal's descriptor, registered on first use.
    static void registerit() { static kvn::valuedesc_t<memterm_t, kvn::terminal_t> const desc; }

private:
    bool open_ = false;
    kvn::ucard_t pos_ = 0;
};

// A handle on a new memory terminal holding the bytes, and the terminal.
inline kvn::terminal_p makememterm(unsigned char const * p, std::size_t n, memterm_t *& term) {
    memterm_t::registerit();
    memterm_t t;
    t.bytes.assign(p, p + n);
    kvn::terminal_p h(t, true);
    term = static_cast<memterm_t *>(h.getobjptr());
    return h;
}

}  // namespace kvnfuzz
