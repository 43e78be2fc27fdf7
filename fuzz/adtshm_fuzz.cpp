// A shared segment's header as another process left it: the header check
// over arbitrary bytes, and the same bytes planted as a segment's whole
// object and attached, so that every byte the attached object claims as
// data is really there, the header's counts notwithstanding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adt/files/adtshm.h"
#include "adt/time/adtclk.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

void checkbytes(std::uint8_t const * data, std::size_t size) {
    std::uint32_t datasize = 0;
    if (!shmem_t::checkhead(data, size, datasize)) return;
    if (std::uint64_t(datasize) + sizeof(shmhead_t) > size) broken("a data size past the bytes");
}

// Plants the bytes as the object of a fresh segment, attaches and reads
// every data byte.
void checkattach(std::uint8_t const * data, std::size_t size) {
    static std::uint32_t serial = 0;
    string_t const name = sysenv_t::fromutf8("fz-" + std::to_string(os::threadpid()) + "-" + std::to_string(serial++));
    std::string osname;
    if (!shmem_t::getosname(name, osname)) broken("a fresh name refused");
    bool created = false;
    int const fd = os::shmopen(osname, true, size, created);
    if (fd < 0) return;
    if (size > 0) {
        void * p = os::fdmap(fd, 0, size, true, true);
        if (p != nullptr) {
            std::memcpy(p, data, size);
            os::fdunmap(p, size);
        }
    }
    os::fileclose(fd);
    {
        std::uint32_t asked = 0;
        void * at = nullptr;
        shmem_t s(name, asked, at);
        if (s.hasdata()) {
            std::uint32_t claimed = 0;
            if (!shmem_t::checkhead(data, size, claimed) || claimed != s.getsize()) broken("attached a bad header");
            if (std::uint64_t(s.getsize()) + sizeof(shmhead_t) > size) broken("data past the object");
            // Every claimed byte is mapped: a byte past the object would end
            // the process here.
            auto const * bytes = static_cast<std::uint8_t const *>(at);
            std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < s.getsize(); ++i) sum += bytes[i];
            if (s.getsize() > 0 && !s.hasroom(bytes, s.getsize())) broken("room short of the size");
            if (sum == 0xFFFFFFFFu) std::fputc(0, stderr);
        }
    }
    os::shmunlink(osname);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    unsigned char const mode = data[0];
    ++data, --size;
    try {
        if ((mode & 1) == 0)
            checkbytes(data, size);
        else
            checkattach(data, size);
    } catch (kvn::error_t const &) {}
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto add = [&out](unsigned char mode, shmhead_t const & head, std::size_t datasize) {
        bytes_t b{mode};
        auto const * p = reinterpret_cast<unsigned char const *>(&head);
        b.insert(b.end(), p, p + sizeof head);
        for (std::size_t i = 0; i < datasize; ++i) b.push_back(static_cast<unsigned char>(i));
        out.push_back(b);
    };
    // Headers as the library writes them: a fresh 12-byte segment, one with
    // a holder and depth, and one whose size claims more than is there.
    shmhead_t fresh{};
    fresh.magic = shmhead_t::signature;
    fresh.owner = 1234;
    fresh.attached = 1;
    fresh.size = 12;
    shmhead_t held = fresh;
    held.attached = 2;
    held.holderaddr = 0x7F0012345678u;
    held.holderpid = 1234;
    held.depth = 3;
    held.lockword = 1235;
    shmhead_t liar = fresh;
    liar.size = 4000;
    for (unsigned char mode : {0, 1}) {
        add(mode, fresh, 12);
        add(mode, held, 12);
        add(mode, liar, 12);
    }
    return out;
}
