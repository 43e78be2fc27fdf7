// download_t: a session's update download. A worker thread fetches a named
// file from the listing service block by block into a temporary file; when
// the file is whole and its detached signature (the file of the same name
// with ".sig" on the service) checks against the installation's trusted key,
// it unpacks it with the library's block compressor into a file beside the
// target and renames that over the target. The target thus appears only
// whole, and never from a package that is cut short, unsigned or tampered
// with. The pages see only whether the target exists.
#pragma once

#include <cstdint>

#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/handles/adttpl.h"
#include "adt/system/adtpmp.h"
#include "adt/types/adtstr.h"

class rdbclient_t;

inline constexpr kvn::typeid_t tid_download = kvn::typeid_t(3031);

class download_t;
using download_p = kvn::handle_t<download_t>;

class download_t : public kvn::pump_t {
    KVN_IDENTITY(tid_download)

public:
    // Downloads are neither compared nor written to a packet: any two
    // compare undetermined.
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static kvn::bias_t compare(download_t const &, download_t const &) noexcept { return kvn::bias_t(); }

    // Bytes per block of a download.
    static constexpr std::uint32_t stdblocksize = 1u << 20;
    // Fetch steps that may fail in a row before the download gives up.
    static constexpr std::uint32_t maxattempts = 5;

    // The public key the installation trusts: the item "key" of the entry
    // "update" in the settings of its base folder, 64 hexadecimal digits.
    // False when the setting is missing or does not read, so that without
    // a key of its own the installation takes no package at all.
    static bool gettrustedkey(std::uint8_t * key);

    // Stopped, nothing fetched.
    download_t();
    // A fresh thread part, then the members one by one.
    download_t(download_t const & other);
    download_t & operator=(download_t const & other);
    // Discards the temporary file.
    ~download_t() noexcept(false) override;
    static download_t const & sample();

    // Sets up the download of the service's file named as source (its name
    // alone is sent) into target, then starts the thread; true when it
    // started. False, nothing started, when the service does not tell the
    // size or no temporary file can be made. Raises the pump's error when
    // the thread runs.
    bool fetchfile(kvn::file_t const & source, kvn::file_t const & target);
    // fetchfile without starting the thread.
    bool setupfetch(kvn::file_t const & source, kvn::file_t const & target);
    // One fetch step: the next block from the client into the temporary
    // file. True while more blocks follow; false when the file is whole (the
    // temporary file then closed and kept) or the step failed (the temporary
    // file then discarded).
    bool fetchnext(rdbclient_t & client);
    // The check and unpacking of a whole download (see the header's note);
    // true when the target was replaced. The temporary file is discarded
    // either way.
    bool install(rdbclient_t & client);

    std::uint32_t getblockno() const noexcept { return blockno; }
    std::uint32_t getblocksize() const noexcept { return blocksize; }
    std::uint64_t getsize() const noexcept { return size; }
    kvn::file_t const & gettempfile() const noexcept { return tempfile; }
    // Whether a temporary file is held (open or closed and kept).
    bool hastempfile() const;

protected:
    void threadproc() override;
    bool noreturn() const override { return false; }
    bool resilient() const override { return true; }

private:
    void reset();
    // Closes and deletes the temporary file; false when it cannot be.
    bool discardtemp();
    bool verifytemp(rdbclient_t & client);
    bool unpacktemp();

    kvn::stream_t tempstream;
    std::uint32_t blockno = 0;
    std::uint32_t blocksize = 0;
    kvn::file_t tempfile;
    kvn::file_t target;
    kvn::file_t source;
    std::uint64_t size = 0;
};
