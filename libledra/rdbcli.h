// rdbclient_t: the one database client of a process. The program asks it
// everything about listings; it answers from the process's own listing
// engine, or from a remote listing service over the library's RPC by the
// numbered functions of rdbrpc.h. Calling-area and depot questions always
// stay in the process; the release tag, the list exchange and status, the
// downloadable files and enquiries always go to the service; the keyed
// searches follow the client's mode, local or remote.
//
// The client is shared by every thread of the process. Its lock serialises
// the remote calls (one request at a time on the one stream); in-process
// calls go straight to the engine, which guards itself. The mode switches
// take no lock: the flags word changes by single atomic exchanges.
#pragma once

#include <cstdint>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/services/adtrpc.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtlck.h"
#include "adt/text/adtpth.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtdte.h"
#include "dbadef.h"
#include "dbarec.h"
#include "pod/podarc.h"

namespace kvn {
class config_t;
}

class dbadbs_t;

class LEDRA_API rdbclient_t : public kvn::rpccli_t {
    KVN_IDENTITY(kvn::typeid_t(3048))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    // A client of its own, default built; not the process's client.
    static rdbclient_t const & sample();
    static kvn::bias_t compare(rdbclient_t const &, rdbclient_t const &) noexcept { return kvn::bias_t(); }

    // The flags word's one bit.
    static constexpr std::uint32_t remotebit = 1;
    // The read time-outs: of a client built fresh and after power-up.
    static kvn::period_t getbuiltrtimeo() { return kvn::period_t(300.0, kvn::itv_second); }
    static kvn::period_t getpoweredrtimeo() { return kvn::period_t(120.0, kvn::itv_second); }
    // The pass phrase the service uses unless the installation names another
    // (the item "phrase" of the entry "rdbcli").
    static kvn::string_t getstdphrase();

    // No stream, no pass phrase, local, read time-out 300 seconds.
    rdbclient_t();
    // The client part, the lock object and the flags word.
    rdbclient_t(rdbclient_t const & other);
    rdbclient_t & operator=(rdbclient_t const & other);
    // Leaves the engine as it is.
    ~rdbclient_t() override;

    // The process's client and its engine: each built on first use and
    // destroyed at process exit.
    static rdbclient_t & getrdbc();
    static dbadbs_t & getlitedbs();

    // ---- names (the engine's; it is built first) ----
    static kvn::string_t gettblname(listid_t const & list);
    static kvn::string_t gettblname(listid_t const & list, kvn::string_t const & suffix);

    // ---- by mode: the engine while searchlocaldb(), else the service ----
    // The listing date; the current local time when the service's answer
    // does not read, the date built from 0 when the lock is not taken.
    kvn::date_t querydate(listid_t const & list);
    // The key count, 0xFFFFFFFF when it cannot be had (0 is a count).
    std::uint32_t querycount(dsetname_t const & dset);
    bool keycount(dsetname_t const & dset, std::uint32_t & count);
    // Nil when there is no such key or the question fails.
    kvn::pospos_t keymin(dsetname_t const & dset, kvn::union_t & key);
    kvn::pospos_t keysucc(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & next);
    kvn::pospos_t searchmin(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & found);
    bool dnldata(dsetname_t const & dset, kvn::rvalue_t const & key, std::uint32_t count, kvn::variant_t & rows);
    bool findindex(dsetname_t const & idxset, kvn::rvalue_t const & idxkey, dsetname_t const & dataset,
                   kvn::rvalue_t const & datakey, kvn::union_t & value);

    // ---- always the engine ----
    bool querylca(kvn::strstr_t const & names, kvn::string_t const & number, lcadata_t & lca);
    std::uint32_t slotcount(bool second, kvn::pospos_t const & pos);
    kvn::string_t slotlabel(bool second, kvn::pospos_t const & pos, std::uint32_t slot);
    kvn::pospos_t mappath(bool second, kvn::path_t const & path);
    kvn::archnodesl_t mapresource(bool second, kvn::path_t const & path, kvn::string_t const & name);
    // The first chunk of the blob with its offset, and a cursor.
    kvn::pospos_t movefirst(bool second, kvn::archnodesl_t const & node, kvn::ucard_t & offset, kvn::buffer_t & block);
    // The chunk after the cursor's; the cursor nil after the last.
    void movenext(bool second, kvn::archnodesl_t const & node, kvn::pospos_t & pos, kvn::ucard_t & offset,
                  kvn::buffer_t & block);

    // ---- always the service, whatever the mode ----
    // Whether the key is on the lists named by the flags (see dbadbs_t).
    bool status(kvn::strstr_t const & owner, kvn::rvalue_t const & key, bool & nis, bool & dnc);
    // The exchange of list additions (see dbadbs_t).
    bool synch(std::uint32_t role, kvn::strstr_t const & who, kvn::strid_t const & step, kvn::variant_t & nis,
               kvn::variant_t & dnc);
    // The service's release tag; empty when it cannot be had.
    kvn::string_t queryversion();
    bool querysize(kvn::strid_t const & id, std::uint64_t & size);
    // Block blockno (from 0) of blocklen bytes of the file.
    bool fetchblock(kvn::strid_t const & id, std::uint32_t blockno, std::uint32_t blocklen, kvn::buffer_t & block);
    // The service's answer goes to the enquiry's answer.
    bool postenquiry(inquiry_t & enquiry);

    // ---- the mode ----
    // True unless the configured web host is this computer and the client
    // is remote.
    bool searchlocaldb() const;
    // A searchmod_t: 0 and 2 set the engine's mode and make the client
    // local; 1 makes it remote (true when it is remote afterwards); any
    // other value is false and changes nothing.
    bool setsearchmode(std::uint32_t mode);
    // Local: disconnects (staying remote when that fails). Remote: connects
    // when not connected (staying local when that fails). True when the
    // client is local afterwards.
    bool setlocal(bool local);

    // Powers the engine up from the configuration and points the client at
    // the service of the entry "rdbcli" (items "service", "host", "port",
    // "phrase", "hostid"). False when the engine cannot power up or the
    // entry is missing. Neither connects nor changes the mode.
    bool powerup(kvn::config_t const & config);
    // Disconnects and shuts the engine down; the mode stays.
    void shutdown();

    // The host identifier sent with the version query and the enquiry.
    kvn::string_t const & gethostid() const noexcept { return hostid_; }
    void sethostid(kvn::string_t const & id) { hostid_ = id; }

    // ---- packing of records into argument lists, and back ----
    static kvn::variant_t wrap1(listid_t const & list);
    static kvn::variant_t wrap2(dsetname_t const & dset);
    static kvn::variant_t wrap3(lcadata_t const & lca);
    static kvn::variant_t wrap4(kvn::archnodesl_t const & node);
    // Read from item from on, strictly; false at the first item that is
    // missing or of another type (fields read before keep their new values).
    static bool unwrap1(std::uint32_t from, kvn::variant_t const & list, listid_t & out);
    static bool unwrap2(std::uint32_t from, kvn::variant_t const & list, dsetname_t & out);
    static bool unwrap3(std::uint32_t from, kvn::variant_t const & list, lcadata_t & out);
    static bool unwrap4(std::uint32_t from, kvn::variant_t const & list, kvn::archnodesl_t & out);

protected:
    // The client's lock, waited for without a limit.
    bool lockmutex() noexcept { return lock_.awaitlock(); }
    bool unlockmutex() noexcept { return lock_.unlock(); }
    std::uint32_t getflags() const noexcept { return flags_.echo(); }
    bool getflags(std::uint32_t mask) const noexcept { return (flags_.echo() & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept;
    void setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept;
    static kvn::variant_t getstdparams() { return kvn::variant_t(); }

    // ---- the remote functions; the caller holds the lock ----
    kvn::date_t rgetlistingdate(listid_t const & list);
    std::uint32_t rgetnlistings(dsetname_t const & dset);
    bool rkeycount(dsetname_t const & dset, std::uint32_t & count);
    kvn::pospos_t rkeymin(dsetname_t const & dset, kvn::union_t & key);
    kvn::pospos_t rkeysucc(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & next);
    kvn::pospos_t rsearchmin(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & found);
    bool rdnldata(dsetname_t const & dset, kvn::rvalue_t const & key, std::uint32_t count, kvn::variant_t & rows);
    bool rfindindex(dsetname_t const & idxset, kvn::rvalue_t const & idxkey, dsetname_t const & dataset,
                    kvn::rvalue_t const & datakey, kvn::union_t & value);
    kvn::string_t rgetversion();
    bool rsynch(std::uint32_t role, kvn::strstr_t const & who, kvn::strid_t const & step, kvn::variant_t & nis,
                kvn::variant_t & dnc);
    bool rstatus(kvn::strstr_t const & owner, kvn::rvalue_t const & key, bool & nis, bool & dnc);
    bool rquerysize(kvn::strid_t const & id, std::uint64_t & size);
    bool rfetchblock(kvn::strid_t const & id, std::uint32_t blockno, std::uint32_t blocklen, kvn::buffer_t & block);
    bool rpostenquiry(inquiry_t & enquiry);

private:
    // Runs call under the lock; fails with failed when the lock is not taken.
    template <class R, class F>
    R remote(R failed, F && call);

    kvn::mutex_t lock_;
    kvn::atomval_t flags_;
    kvn::string_t hostid_;
};
