// Start-up and shut-down of the registry. The start first makes sure that the
// process can run the library, then builds every descriptor of the library
// once, in registry order, each registering itself; the shut-down revokes
// and destroys them in the reverse order.
//
// The start is a list of steps: the plain types' value and handle
// descriptors, then the table of the library's classes. Each class row names
// the class and its direct base in the type table (its nearest base class
// with a type number: the trees' shared root keeps none); the descriptors themselves are the
// generated templates of adtgen.h. A class joins the table when its area is
// built, in any place: the rows are built in registry order (adtord.def).
#include "registry/adtini.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "adt/containers/adtarr.h"
#include "adt/containers/adtbit.h"
#include "adt/containers/adtbns.h"
#include "adt/containers/adtbnt.h"
#include "adt/containers/adtcat.h"
#include "adt/containers/adtcip.h"
#include "adt/containers/adtcol.h"
#include "adt/containers/adtlst.h"
#include "adt/containers/adtmap.h"
#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtset.h"
#include "adt/containers/adtspl.h"
#include "adt/containers/adtsqd.h"
#include "adt/containers/adttag.h"
#include "adt/containers/adttre.h"
#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtutf.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtcbf.h"
#include "adt/files/adtcel.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtcin.h"
#include "adt/files/adtcon.h"
#include "adt/files/adtcsl.h"
#include "adt/files/adtcvs.h"
#include "adt/files/adtdbf.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtdir.h"
#include "adt/files/adtdsk.h"
#include "adt/files/adtenv.h"
#include "adt/files/adtfil.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtftm.h"
#include "adt/files/adtkbd.h"
#include "adt/files/adtpbf.h"
#include "adt/files/adtpip.h"
#include "adt/files/adtprf.h"
#include "adt/files/adtsbf.h"
#include "adt/files/adtshl.h"
#include "adt/files/adtshm.h"
#include "adt/files/adtsio.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/files/adttrm.h"
#include "adt/files/adttty.h"
#include "adt/files/adtvdu.h"
#include "adt/handles/adtcbk.h"
#include "adt/handles/adtopa.h"
#include "adt/process/adtnam.h"
#include "adt/process/adtpss.h"
#include "adt/process/adttsk.h"
#include "adt/services/adtrpc.h"
#include "adt/services/adtsvc.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtbar.h"
#include "adt/system/adtcnt.h"
#include "adt/system/adthea.h"
#include "adt/system/adtlck.h"
#include "adt/system/adtmem.h"
#include "adt/system/adtmqu.h"
#include "adt/system/adtpmp.h"
#include "adt/system/adtsem.h"
#include "adt/system/adtsyc.h"
#include "adt/system/adtthd.h"
#include "adt/system/adttok.h"
#include "adt/text/adtccy.h"
#include "adt/text/adtdst.h"
#include "adt/text/adtfsm.h"
#include "adt/text/adtpth.h"
#include "adt/text/adtsch.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtdtl.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbia.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtnst.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "cti/ctildv.h"
#include "cti/ctimod.h"
#include "cti/ctinpa.h"
#include "cti/ctiwav.h"
#include "net/netcgi.h"
#include "net/nethtm.h"
#include "net/netmai.h"
#include "net/netmim.h"
#include "net/netweb.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "pod/podrec.h"
#include "pod/podrow.h"
#include "pod/podrst.h"
#include "pod/podsto.h"
#include "pod/podtbc.h"
#include "pod/podtbd.h"
#include "pod/podtbl.h"
#include "pod/podtbn.h"
#include "pod/podwtc.h"
#include "pod/podwtd.h"
#include "pod/podwtl.h"
#include "pod/podwtp.h"
#include "posix/osbody.h"
#include "registry/adtgen.h"
#include "registry/adtphd.h"
#include "registry/adtpln.h"

namespace kvn {

namespace {

// The library works in memory pages of this size and no other.
constexpr std::uint32_t requiredpagesize = 4096;

// Set when the start-up record below has been destroyed at the end of the
// process; constant-initialised, so it can be read at any moment.
bool startupgone = false;

// What the start built, in the order it was built.
class startup_t {
public:
    // The registry is made first, so it outlives every descriptor built here
    // and each can still revoke itself when it ends.
    startup_t() { vault_t::instance(); }
    ~startup_t() {
        teardown();
        startupgone = true;
    }
    startup_t(startup_t const &) = delete;
    startup_t & operator=(startup_t const &) = delete;

    bool isstarted() const noexcept { return started_; }

    // Builds and registers descriptor class D. A registration that fails
    // raises and adds nothing.
    template <class D>
    void build() {
        built_.reserve(built_.size() + 1);
        built_.push_back(new D);
    }

    // One row of the class table: the value descriptor of X, whose direct
    // base is B (void for none), then at once the descriptor of its handle.
    // The row waits for buildrows(), which builds every row in registry order.
    template <class X, class B = void, std::uint32_t Opts = dop_none>
    void row() {
        // A row's base is a base of its class, and its first: a polymorphic
        // class keeps its virtual table pointer first, so a base without one
        // would not lie at the object's address.
        static_assert(std::is_void_v<B> || std::is_base_of_v<B, X>, "a row names a base of its class");
        if constexpr (!std::is_void_v<B>)
            static_assert(std::is_polymorphic_v<B> || !std::is_polymorphic_v<X>, "a row's base lies at offset 0");
        rows_.push_back({X::getdt(), [](startup_t & s) {
                             s.build<valuedesc_t<X, B, Opts>>();
                             s.build<handledesc_t<handle_t<X>>>();
                         }});
    }

    // Builds the rows given so far in the order of adtord.def; a row whose
    // number the order does not list comes last (the start-up test, which
    // checks the built order against the list, then fails).
    void buildrows();

    // The numbers built so far, in the order they were built.
    std::vector<typeid_t> builtnumbers() const {
        std::vector<typeid_t> numbers;
        numbers.reserve(built_.size());
        for (curator_t const * d : built_) numbers.push_back(d->gettypeid());
        return numbers;
    }

    // Runs every building step; a step that raises undoes the whole start
    // before the error passes on, so a failed start leaves nothing behind.
    void start();

    // Destroys what was built, newest first; each descriptor revokes its own
    // registration. False when a destruction raised.
    bool teardown() noexcept;

private:
    struct pendingrow_t {
        typeid_t number;
        void (*build)(startup_t &);
    };

    bool started_ = false;
    std::vector<curator_t *> built_;
    std::vector<pendingrow_t> rows_;
};

// The registry order of every type number, from adtord.def.
constexpr typeid_t registryorder[] = {
#define KVN_ORDER(n, name) typeid_t(n),
#include "registry/adtord.def"
#undef KVN_ORDER
};

std::size_t rankof(typeid_t t) {
    return std::size_t(std::find(std::begin(registryorder), std::end(registryorder), t) - std::begin(registryorder));
}

void startup_t::buildrows() {
    std::vector<pendingrow_t> rows;
    rows.swap(rows_);
    std::stable_sort(rows.begin(), rows.end(), [](pendingrow_t const & a, pendingrow_t const & b) {
        return rankof(a.number) < rankof(b.number);
    });
    for (pendingrow_t const & r : rows) r.build(*this);
}

// One building step of the start.
using buildstep_t = void (*)(startup_t &);

// The plain types, numbers 1 to 17 in order, each value descriptor followed
// at once by its handle descriptor (1513 to 1529).
void buildplain(startup_t & s) {
#define KVN_PLAIN(n, name) \
    s.build<name##_tt>();  \
    s.build<name##_pp>();
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
}

// The rows of the library's classes, each with its direct base in the type
// table, in any order; buildordered builds every row given by the steps before it in
// registry order. Each area of the library gives its rows in a step of its
// own.
void buildclasses(startup_t & s) {
    s.row<tags_t, vector_t>();
    s.row<bitstr_t, buffer_t>();
    s.row<list_t>();
    s.row<pos_t>();
    s.row<poslot_t>();
    s.row<dlist_t, slist_t>();
    s.row<pool_t, dlist_t>();
    s.row<heap_t, memory_t>();
    s.row<pair_t, tuple_t>();
    s.row<path_t, string_t>();
    s.row<file_t, path_t>();
    s.row<folder_t, file_t>();
    s.row<slist_t, list_t>();
    s.row<dir_t, tree_t>();
    s.row<tree_t, list_t>();
    s.row<diskfs_t>();
    s.row<token_t>();
    s.row<nstring_t, string_t>();
    s.row<bias_t>();
    s.row<stack_t, slist_t>();
    s.row<drive_t>();
    s.row<disk_t>();
    s.row<queue_t, slist_t>();
    s.row<deque_t, dlist_t>();
    s.row<array_t>();
    s.row<union_t>();
    s.row<variant_t, vector_t>();
    s.row<tuple_t>();
    s.row<vector_t, array_t>();
    s.row<buffer_t>();
    s.row<matrix_t, array_t>();
    s.row<lattix_t, array_t>();
    s.row<triple_t, tuple_t>();
    s.row<filer_t>();
    s.row<string_t, buffer_t>();
    s.row<bitset_t, bitstr_t>();
    s.row<finger_t, strmbuf_t>();
    s.row<strmbuf_t, buffer_t>();
    s.row<stdio_t>();
    s.row<streak_t, filer_t>();
    s.row<poolbuf_t, buffer_t>();
    s.row<thread_t>();
    s.row<atom_t>();
    s.row<spinlock_t, atomval_t>();
    s.row<basiclock_t, atom_t>();
    s.row<mutex_t, basiclock_t>();
    s.row<guard_t, basiclock_t>();
    s.row<cond_t, basiclock_t>();
    s.row<gate_t, basiclock_t>();
    s.row<barr_t, cond_t>();
    s.row<sema_t, gate_t>();
    s.row<date_t>();
    s.row<period_t>();
    s.row<watch_t, basiclock_t>();
    s.row<shmem_t>();
    s.row<shmatom_t, shmem_t>();
    s.row<shmlock_t, shmatom_t>();
    s.row<shmutex_t, shmlock_t>();
    s.row<shmguard_t, shmlock_t>();
    s.row<shmcond_t, shmlock_t>();
    s.row<shmgate_t, shmlock_t>();
    s.row<shmsema_t, shmgate_t>();
    s.row<shmbarr_t, shmcond_t>();
    s.row<filemem_t, file_t>();
    s.row<ref_t>();
    s.row<natom_t, atom_p>();
    s.row<nmutex_t, mutex_p>();
    s.row<nguard_t, guard_p>();
    s.row<ncond_t, cond_p>();
    s.row<ngate_t, gate_p>();
    s.row<nsema_t, sema_p>();
    s.row<nbarr_t, barr_p>();
    s.row<nwatch_t, watch_p>();
    s.row<csect_t, nguard_t>();
    s.row<atomval_t>();
    s.row<atomhdl_t>();
    s.row<opaque_t, ref_t>();
    s.row<spoff_t>();
    s.row<ptroff_t>();
    s.row<hdloff_t>();
    s.row<memory_t>();
    s.row<oid_t>();
    s.row<packetbuf_t, buffer_t>();
    s.row<pospos_t>();
    s.row<cipher_t, buffer_t>();
    s.row<terminal_t>();
    s.row<fileterm_t, terminal_t>();
    s.row<cinevent_t>();
    s.row<stream_t, streak_t>();
    s.row<callback_t>();
    s.row<stdcbk_t, callback_t>();
    s.row<mqueue_t, queue_t>();
    s.row<pump_t, thread_t>();
    s.row<process_t>();
    s.row<program_t>();
    s.row<dateline_t>();
    s.row<mapnode_t, vector_t>();
    s.row<map_t, vector_t>();
    s.row<counter_t>();
    s.row<ustring_t, string_t>();
    s.row<datestr_t, string_t>();
    s.row<strid_t>();
    s.row<strstr_t>();
    s.row<stritem_t>();
    s.row<config_t, map_t>();
    s.row<zipper_t, buffer_t>();
    // Not serialisable by its flag, yet it writes and reads its base
    // tree's form when its row is asked directly.
    s.row<srchtree_t, bintree_t, dop_serialbody>();
    s.row<bintree_t, list_t>();
    s.row<dicotree_t, bintree_t>();
    s.row<binmap_t, dicotree_t>();
    s.row<catalog_t, binmap_t>();
    s.row<cache_t, srchtree_t>();
    s.row<binset_t, srchtree_t>();
    s.row<schedule_t>();
    s.row<currency_t>();
    s.row<rgbcol_t>();
    s.row<rgbpair_t>();
    s.row<palette_t, string_t>();
    s.row<ttyterm_t, terminal_t>();
    s.row<property_t, path_t>();
    s.row<environ_t, property_t>();
    s.row<fmaction_t>();
    s.row<fmstate_t, string_t>();
    s.row<fmrule_t, union_t>();
    s.row<fmscript_t, binset_t>();
    s.row<profile_t, tree_t>();
    s.row<address_t, map_t>();
    s.row<socket_t>();
    s.row<asockterm_t, terminal_t>();
    s.row<csockterm_t, terminal_t>();
    s.row<fifoterm_t, terminal_t>();
    s.row<pipeterm_t, terminal_t>();
    s.row<dbfile_t, filemem_t>();
    s.row<task_t>();
    s.row<job_t, thread_t>();
    s.row<coutcell_t>();
    s.row<canvas_t, lattix_t>();
    s.row<keymap_t>();
    s.row<kbdterm_t, terminal_t>();
    s.row<vduterm_t, terminal_t>();
    s.row<conio_t>();
    s.row<console_t, conio_t>();
    s.row<cellbuf_t, buffer_t>();
    s.row<cellar_t, streak_t>();
    s.row<databuf_t, buffer_t>();
}

// The rows of the listening service, its servers, and the RPC classes.
void buildservices(startup_t & s) {
    s.row<service_t, pump_t>();
    s.row<server_t, pump_t>();
    s.row<servlet_t, server_t>();
    s.row<rpcsvc_t, service_t>();
    s.row<rpcsvr_t, servlet_t>();
    s.row<rpccli_t>();
}

// The rows of the persistent storage.
void buildpod(startup_t & s) {
    s.row<tblnode_t, vector_t>();
    s.row<tblnodex_t, tblnode_t>();
    s.row<tbldir_t, vector_t>();
    s.row<tblcache_t, dlist_t>();
    s.row<watdir_t, vector_t>();
    s.row<watpage_t, vector_t>();
    s.row<watcache_t, dlist_t>();
    s.row<wattle_t, vector_t>();
    s.row<archive_t, wattle_t>();
    s.row<blob_t, table_t>();
    s.row<recordset_t, table_t>();
    s.row<record_t, vector_t>();
    s.row<field_t, union_t>();
    s.row<datarow_t, tuple_t>();
    s.row<dataset_t, table_t>();
    s.row<dbase_t, table_t>();
    s.row<depot_t>();
    s.row<table_t, vector_t>();
    s.row<workspace_t, cellar_t>();
    s.row<storesvc_t, rpcsvc_t>();
    s.row<storesvr_t, rpcsvr_t>();
    s.row<storecli_t, rpccli_t>();
    s.row<storehndl_t>();
}

// The rows of the network and web area: the CGI, HTML, HTTP, MIME and mail
// classes.
void buildnet(startup_t & s) {
    s.row<cgitext_t, string_t>();
    s.row<cgienv_t, environ_t>();
    s.row<htmlprop_t, path_t>();
    s.row<htmlelem_t, htmlprop_t>();
    s.row<htmldoc_t, tree_t>();
    s.row<htmlinfo_t>();
    s.row<cgiweb_t, stdio_t>();
    s.row<webmsg_t, streak_t>();
    s.row<websvc_t, service_t>();
    s.row<websvr_t, servlet_t>();
    s.row<webcli_t>();
    s.row<cgihdr_t, string_t>();
    s.row<mime_t, tree_t>();
    s.row<mimepart_t, streak_t>();
    s.row<mimetext_t, string_t>();
    s.row<mailmsg_t, streak_t>();
    s.row<mailsvc_t, service_t>();
    s.row<mailsvr_t, servlet_t>();
    s.row<mailcli_t>();
}

// The telephony devices: tones, line applications and devices, the voice
// modem and its chip families, the zone database, the wave and sound
// devices.
void buildcti(startup_t & s) {
    s.row<tone_t>();
    s.row<lineapp_t>();
    s.row<linedev_t, pump_t>();
    s.row<vmodem_t, linedev_t>();
    s.row<md56xdev_t, vmodem_t>();
    s.row<vm536ep_t, vmodem_t>();
    s.row<npazone_t>();
    s.row<wavedev_t, pump_t>();
    s.row<sounddev_t, wavedev_t>();
}

// Builds the rows that the steps before it gave, in registry order.
void buildordered(startup_t & s) { s.buildrows(); }

// The building steps: the plain types, then every area's rows, built in
// registry order by the last step.
constexpr buildstep_t buildsteps[] = {buildplain, buildclasses, buildservices, buildnet,
                                      buildpod,   buildcti,     buildordered};

void startup_t::start() {
    if (started_) return;
    try {
        for (buildstep_t step : buildsteps) step(*this);
    } catch (...) {
        teardown();
        throw;
    }
    started_ = true;
}

bool startup_t::teardown() noexcept {
    bool clean = true;
    while (!built_.empty()) {
        curator_t * d = built_.back();
        built_.pop_back();
        try {
            delete d;
        } catch (...) {
            clean = false;
        }
    }
    started_ = false;
    return clean;
}

startup_t & startup() {
    static startup_t s;
    return s;
}

}  // namespace

bool initregistry(std::uint32_t pagesize) {
    // The conditions of the process, checked before anything is built.
    if (pagesize != requiredpagesize) return false;
    if (startupgone) return false;
    // The descriptors. The start takes no signal: SIGINT, SIGTERM and SIGHUP
    // keep their actions until the program sets the console control handler
    // itself (attachctrlhandler), so that a program which never asks for
    // console events still stops as any other does.
    startup().start();
    return true;
}

bool initregistry() { return initregistry(os::pagesize()); }

bool finiregistry() {
    // A console control handler the program set goes with the library whose
    // code it runs.
    bool clean = true;
    try {
        clean = detachctrlhandler();
    } catch (...) {
        clean = false;
    }
    if (startupgone) return clean;
    try {
        return startup().teardown() && clean;
    } catch (...) {
        return false;
    }
}

std::vector<typeid_t> builtdescriptors() {
    if (startupgone) return {};
    return startup().builtnumbers();
}

}  // namespace kvn
