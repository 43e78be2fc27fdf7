// The update download: the fetch of a file block by block into a temporary
// file, the check of its detached signature and its unpacking into the
// target by a rename of a whole file.
#include "download.h"

#include "adt/containers/adtsig.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtdfs.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adterr.h"
#include "dbautl.h"
#include "rdbcli.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

int digitof(std::uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// The key of exactly 64 hexadecimal digits; false for any other text.
bool keyfromhex(string_t const & text, std::uint8_t * key) {
    if (text.getlength() != 2 * sigkeybytes) return false;
    for (std::uint32_t k = 0; k < sigkeybytes; ++k) {
        int const hi = digitof(text.getord(2 * k)), lo = digitof(text.getord(2 * k + 1));
        if (hi < 0 || lo < 0) return false;
        key[k] = std::uint8_t(hi * 16 + lo);
    }
    return true;
}

// The bytes of an open stream in turns, for the signature check.
std::size_t readstream(void * context, std::uint8_t * buffer, std::size_t size) {
    auto & s = *static_cast<streak_t *>(context);
    buffer_t piece;
    ucard_t records = size;
    if (!s.readbuf(piece, records)) return readfailed;
    if (records > size) return readfailed;
    if (records > 0) buffer_t::copymem(buffer, piece.gethdl(), std::uint32_t(records));
    return std::size_t(records);
}

// Holds a stream open for reading for one scope.
class reading_t {
public:
    reading_t(diskfs_t const & fs, file_t const & file) : s_(fs, file, 1, 64 * 1024) {
        ok_ = s_.open(acc_read, shr_denywrite);
    }
    ~reading_t() {
        try {
            s_.close();
        } catch (kvn::error_t const &) {}
    }
    reading_t(reading_t const &) = delete;
    reading_t & operator=(reading_t const &) = delete;
    bool ok() const noexcept { return ok_; }
    streak_t & stream() noexcept { return s_; }

private:
    streak_t s_;
    bool ok_ = false;
};

}  // namespace

// No key is trusted unless the installation names one: a key built into
// the program would be one whose seed anybody may hold.
bool download_t::gettrustedkey(std::uint8_t * key) {
    string_t given;
    try {
        path_t base;
        config_t cfg;
        map_t items;
        if (getbasepath(base) && cfg.loadfrom(file_t(base, s8("qorvtel.cfg"))) &&
            cfg.getentmap(s8("main"), s8("update"), s8("="), s8("&"), false, items) &&
            config_t::getmapitem(s8("key"), items, given))
            return keyfromhex(given, key);
    } catch (kvn::error_t const &) {
        return false;
    }
    return false;
}

download_t::download_t() : pump_t(0, 0, false) { reset(); }

download_t::download_t(download_t const & other)
    : pump_t(0, 0, false),
      tempstream(other.tempstream),
      blockno(other.blockno),
      blocksize(other.blocksize),
      tempfile(other.tempfile),
      target(other.target),
      source(other.source),
      size(other.size) {}

download_t & download_t::operator=(download_t const & other) {
    if (this == &other) return *this;
    pump_t::operator=(other);
    tempstream = other.tempstream;
    blockno = other.blockno;
    blocksize = other.blocksize;
    tempfile = other.tempfile;
    target = other.target;
    source = other.source;
    size = other.size;
    return *this;
}

download_t::~download_t() noexcept(false) {
    // The thread works on the members: it ends before they go.
    if (!iscold()) {
        control(ctl_stop, false);
        join();
    }
    discardtemp();
}

download_t const & download_t::sample() {
    static download_t const s;
    return s;
}

void download_t::reset() {
    tempstream.close();
    blockno = 0;
    blocksize = 0;
    size = 0;
}

bool download_t::hastempfile() const { return !tempfile.getname().isempty(); }

bool download_t::discardtemp() {
    if (!hastempfile()) return true;
    bool ok = true;
    if (tempstream.isopened()) {
        ok = tempstream.closetrash();
    } else {
        diskfs_t const fs(tempfile.getpath());
        ok = fs.trash(tempfile);
    }
    if (ok) tempfile = file_t();
    return ok;
}

bool download_t::setupfetch(file_t const & from, file_t const & to) {
    chknotstarted();
    std::uint64_t answer = 0;
    if (!rdbclient_t::getrdbc().querysize(strid_t(from.getname(), 0), answer)) return false;
    blockno = 0;
    blocksize = stdblocksize;
    target = to;
    source = from;
    size = answer;
    if (!discardtemp()) return false;
    file_t fresh;
    if (!tempstream.createtempfile(fresh)) return false;
    tempfile = fresh;
    return true;
}

bool download_t::fetchfile(file_t const & from, file_t const & to) {
    if (!setupfetch(from, to)) return false;
    return control(ctl_start, false);
}

bool download_t::fetchnext(rdbclient_t & client) {
    if (!tempstream.isopened()) return false;
    buffer_t block;
    bool ok = client.fetchblock(strid_t(source.getname(), 0), blockno, blocksize, block);
    ucard_t written = block.getsize();
    if (ok && written > 0) ok = tempstream.writebuf(block, written) && written == block.getsize();
    if (!ok) {
        discardtemp();
        return false;
    }
    std::uint64_t const received = std::uint64_t(blocksize) * blockno + written;
    if (received >= size) {
        // A block shorter than asked ends the file too: the service has no
        // more, whatever size it told.
        if (!tempstream.flush(true) || !tempstream.close()) {
            discardtemp();
        }
        return false;
    }
    if (written < blocksize) {
        // The file ended before its told size: it is not whole.
        discardtemp();
        return false;
    }
    ++blockno;
    return true;
}

bool download_t::verifytemp(rdbclient_t & client) {
    std::uint8_t key[sigkeybytes];
    if (!gettrustedkey(key)) return false;
    buffer_t sig;
    string_t signame = source.getname();
    signame += s8(".sig");
    if (!client.fetchblock(strid_t(signame, 0), 0, 4096, sig) || sig.getsize() != sigbytes) return false;
    reading_t in(diskfs_t(tempfile.getpath()), tempfile);
    if (!in.ok()) return false;
    return sigverify(key, sizeof key, static_cast<std::uint8_t const *>(sig.gethdl()), sig.getsize(), &readstream,
                     &in.stream());
}

bool download_t::unpacktemp() {
    diskfs_t const fs(target.getpath());
    streak_t out(64 * 1024);
    file_t fresh;
    if (!out.createbeside(target, fresh)) return false;
    bool ok = false;
    try {
        streak_t in(diskfs_t(tempfile.getpath()), tempfile, 1, 64 * 1024);
        ok = zipper_t().unzip(in, out) && out.flush(true) && out.commit();
    } catch (kvn::error_t const &) {
        ok = false;
    }
    if (!out.close()) ok = false;
    if (!ok || !fs.replace(fresh, target)) {
        fs.trash(fresh);
        return false;
    }
    return true;
}

bool download_t::install(rdbclient_t & client) {
    bool installed = false;
    try {
        installed = hastempfile() && !tempstream.isopened() && verifytemp(client) && unpacktemp();
    } catch (kvn::error_t const &) {
        installed = false;
    }
    discardtemp();
    return installed;
}

void download_t::threadproc() {
    rdbclient_t & client = rdbclient_t::getrdbc();
    bool more = true;
    std::uint32_t failures = 0;
    while (more && loopstart()) {
        try {
            more = fetchnext(client);
            failures = 0;
            if (!more) install(client);
        } catch (kvn::error_t const &) {
            // The same block again, a few times: a service that keeps
            // failing ends the download rather than the retries.
            if (++failures >= maxattempts) {
                more = false;
                discardtemp();
            }
        }
    }
    loopend();
}
