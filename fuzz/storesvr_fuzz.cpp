// The store server's request handling on whatever bytes a client sends,
// plain and enciphered, with the service's side run on the same thread:
// each request the server forwards is answered by the service's handler
// dispatch while the server waits. Nothing is built from a type number
// that names no handler class, a handler is made once and kept, the folder
// lookups answer nothing unless the service allows them, the client's name
// is empty or one string, and everything the server writes back is a
// well-formed reply.
//
// Head: byte 0 (bit 0 enciphered, bit 1 folder lookups allowed, bit 2 the
// client has closed after its bytes). The rest is what the client sends.
#include <atomic>
#include <cstdio>

#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "pod/podsto.h"
#include "rpcfuzz.h"

using namespace kvn;

namespace {

constexpr std::uint32_t headsize = 1;

std::atomic<std::uint32_t> handlersmade{0};
std::atomic<std::uint32_t> strangersmade{0};

string_t text(char const * t) { return strhdl_t::init(t, 1, 0); }

// A handler of every kind over the catalog.
class fuzzhndl_t : public storehndl_t {
    KVN_IDENTITY(typeid_t(3302))

public:
    static fuzzhndl_t const & sample() {
        static fuzzhndl_t const s;
        return s;
    }
    fuzzhndl_t() = default;
    fuzzhndl_t(fuzzhndl_t const & other) : storehndl_t(other) { ++handlersmade; }
    fuzzhndl_t & operator=(fuzzhndl_t const &) = default;

protected:
    bool handleperform(std::uint32_t code) override {
        if (code == 4) excludeall();
        return code % 2 == 0;
    }
    bool handlenotify(std::uint32_t code, union_t & value) override {
        return value.hasdata() && insert(text("x"), value, code == 1);
    }
    bool handlequery(std::uint32_t, union_t & value) override {
        value = union_t(rvalue_t(string_t()));
        return retrieve(text("x"), value);
    }
    bool handleexecute(std::uint32_t code, union_t & value) override {
        switch (code) {
            case 1:
                return true;
            case 2:
                return contains(text("x"), value.gettypeid());
            case 3:
                KVN_RAISE(err_state);
            default:
                return value.hasdata() && release(text("x"), value.gettypeid());
        }
    }
};

// A registered class that is no handler.
class stranger_t : public system_t {
    KVN_ROOT_IDENTITY(typeid_t(3303))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static stranger_t const & sample() {
        static stranger_t const s;
        return s;
    }
    static bias_t compare(stranger_t const &, stranger_t const &) noexcept { return bias_t(); }
    stranger_t() = default;
    stranger_t(stranger_t const &) { ++strangersmade; }
    stranger_t & operator=(stranger_t const &) = default;
    virtual ~stranger_t() = default;
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }
};

void describe() {
    static valuedesc_t<fuzzhndl_t, storehndl_t> const handler;
    static valuedesc_t<stranger_t> const stranger;
}

class fuzzsvc_t : public storesvc_t {
public:
    using storesvc_t::answerrequest;
    using storesvc_t::getrequests;
};

// The server, whose idle hook runs the service's turn: every queued request
// answered and handed back.
class fuzzsvr_t : public storesvr_t {
public:
    fuzzsvr_t(serverinfo_t const & info, fuzzsvc_t & svc) : storesvr_t(info), svc_(svc) {
        setrtimeo(period_t(1.0, itv_second));
    }
    using rpcsvr_t::input;
    using storesvr_t::serverinit;

protected:
    bool serveridle() override {
        auto * queue = const_cast<mqueue_t *>(svc_.getrequests().getobjhdl(false));
        variant_t record;
        while (queue->dequeue(lvalue_t(record), true)) {
            svc_.answerrequest(record);
            accept(record);
        }
        return true;
    }

private:
    fuzzsvc_t & svc_;
};

void checkwritten(rpcfuzz::duplexterm_t const & term, bool keyed, bool lookups) {
    std::size_t at = 0;
    while (at < term.out.size()) {
        rpcmsg_t m;
        if (!rpcfuzz::decode(term.out, at, cipher_t(rpcfuzz::phraseof(keyed)), m))
            kvnfuzz::finding("the server wrote a packet that is no message");
        if (!m.isreply()) kvnfuzz::finding("the server answered with something else than a reply");
        if (m.phase == rph_failed && m.result.hasdata()) kvnfuzz::finding("a failed reply carries a result");
        if (!lookups && m.result.gettypeid() == tid_path) kvnfuzz::finding("a folder was told without leave");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    describe();
    bool const keyed = (data[0] & 1) != 0;
    bool const lookups = (data[0] & 2) != 0;
    bool const closed = (data[0] & 4) != 0;
    rpcfuzz::duplexterm_t * term = nullptr;
    stream_p const stream = rpcfuzz::makestream(data + headsize, size - headsize, closed, term);
    fuzzsvc_t svc;
    serverinfo_t info;
    info.id = 1;
    info.stream = stream;
    info.extra += rvalue_t(svc.getrequests());
    info.extra += rvalue_t(bool1_t(lookups));
    std::uint32_t const madebefore = handlersmade.load();
    {
        fuzzsvr_t end(info, svc);
        end.setphrase(rpcfuzz::phraseof(keyed));
        if (!end.serverinit()) kvnfuzz::finding("a server with a service queue does not start");
        for (int k = 0; k < 64; ++k) {
            std::size_t const before = term->pos;
            rpcmsg_t msg;
            end.input(msg);
            if (!term->open_ || term->pos == before) break;
        }
        variant_t const name = end.getclientname();
        kvnfuzz::require(name.getcount() == 0 || (name.getcount() == 1 && name.gettypeof(0) == tid_string),
                         "the client's name is not one string");
    }
    kvnfuzz::require(strangersmade.load() == 0, "a class that is no handler was built from a request");
    kvnfuzz::require(handlersmade.load() - madebefore <= 1, "a service made its handler twice");
    checkwritten(*term, keyed, lookups);
    return 0;
}

// Store messages of every kind to the server itself, to the handler, to a
// class that is no handler, to free and handle numbers, malformed ones and
// plain RPC calls, plain and enciphered, with and without folder lookups.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    using rpcfuzz::message;
    auto store = [](std::uint32_t kind, typeid_t type, union_t const & value) {
        variant_t v;
        v += rvalue_t(xword_t(kind));
        v += rvalue_t(type);
        v += rvalue_t(value);
        return union_t(rvalue_t(v));
    };
    variant_t one, two;
    one += rvalue_t(text("client"));
    two += rvalue_t(text("a"));
    two += rvalue_t(text("b"));
    union_t const none;
    union_t const word(rvalue_t(xword_t(2)));
    union_t const str(rvalue_t(text("value")));
    typeid_t const handler = typeid_t(3302);
    variant_t shortmsg;
    shortmsg += rvalue_t(xword_t(1));
    shortmsg += rvalue_t(handler);
    std::vector<rpcmsg_t> const msgs = {
        message(rpv_notify, rph_request, 1, 0, store(stk_notify, tid_none, union_t(rvalue_t(one)))),
        message(rpv_notify, rph_request, 2, 0, store(stk_notify, tid_none, union_t(rvalue_t(two)))),
        message(rpv_execute, rph_request, 3, 1, store(stk_execute, tid_none, word)),
        message(rpv_execute, rph_request, 4, 2, store(stk_execute, tid_none, union_t(rvalue_t(xword_t(0))))),
        message(rpv_execute, rph_request, 5, 0, store(stk_query, tid_none, none)),
        message(rpv_notify, rph_request, 6, 1, store(stk_notify, handler, str)),
        message(rpv_execute, rph_request, 7, 1, store(stk_query, handler, none)),
        message(rpv_execute, rph_request, 8, 2, store(stk_execute, handler, str)),
        message(rpv_execute, rph_request, 9, 3, store(stk_execute, handler, str)),
        message(rpv_notify, rph_request, 10, 4, store(stk_perform, handler, none)),
        message(rpv_execute, rph_request, 11, 1, store(stk_execute, typeid_t(3303), str)),
        message(rpv_execute, rph_request, 12, 1, store(stk_execute, tid_string, str)),
        message(rpv_execute, rph_request, 13, 1, store(stk_execute, typeid_t(451), str)),
        message(rpv_execute, rph_request, 14, 1, store(stk_execute, tid_storehndl, str)),
        message(rpv_execute, rph_request, 15, 1, store(stk_execute, typeid_t(3302 + 1512), str)),
        message(rpv_execute, rph_request, 16, 1, union_t(rvalue_t(shortmsg))),
        message(rpv_perform, rph_request, 17, 0),
        message(rpv_query, rph_request, 18, 0),
        message(rpv_notify, rph_request, 19, 0, store(stk_perform, tid_none, none)),
    };
    std::vector<bytes_t> out;
    for (unsigned char mode = 0; mode < 8; ++mode) {
        bool const keyed = (mode & 1) != 0;
        bytes_t seed = {mode};
        for (rpcmsg_t const & msg : msgs) {
            bytes_t const p = rpcfuzz::packetof(msg, keyed);
            seed.insert(seed.end(), p.begin(), p.end());
        }
        out.push_back(seed);
        for (rpcmsg_t const & msg : msgs) {
            bytes_t single = {mode};
            bytes_t const p = rpcfuzz::packetof(msg, keyed);
            single.insert(single.end(), p.begin(), p.end());
            out.push_back(single);
        }
    }
    return out;
}
