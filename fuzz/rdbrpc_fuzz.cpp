// The database functions' readers on whatever value a peer sends, read as
// the RPC layer reads an argument or a result: the client's readers of the
// answers and the record unpacking, and the test listing service's decoding
// of each function's argument. Nothing raises; a reader that fails leaves
// what it promises to leave (a nil position, a value unchanged); a reader
// that succeeds saw the shape it reads; and every answer the service gives
// reads back through the client's reader of that function.
//
// Head: byte 0 the function (an index into the codes), byte 1 the start
// index of the record unpacking. The rest is one serialised union.
#include <cstdio>
#include <filesystem>
#include <string>

#include "adt/services/adtrpc.h"
#include "adt/types/adterr.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "rdbanswer.h"

using namespace kvn;
using kvnfuzz::require;

namespace {

constexpr std::size_t headsize = 2;

// The seeds name functions by their index in this table, not by code, so a new entry belongs at
// the end; one put in the middle would shift every later seed to another function.
std::uint32_t const codes[] = {rdf_listingdate, rdf_nlistings, rdf_keycount,  rdf_keymin,  rdf_keysucc,
                               rdf_dnldata,     rdf_findindex, rdf_searchmin, rdf_version, rdf_synch,
                               rdf_status,      rdf_filesize,  rdf_fileblock, rdf_enquiry, 3};

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// A home of the harness's own, with a web host that is not this computer,
// whose lists the service's engine works in; the users the service knows.
std::string const & home() {
    // The static local runs the setup on the first call alone; later calls just return the folder.
    // It has to run before the service answers anything, as it sets the home path, the roles and
    // the files folder.
    static std::string const h = [] {
        std::string const dir = kvnfuzz::scratchfolder("rdbrpc");
        kvnfuzz::putfile(dir + "/qorvtel.cfg",
                         "section main\r\n{\r\n   entry path\r\n   {\r\n      base=\r\n   }\r\n"
                         "   entry http\r\n   {\r\n      host=qa.example.net\r\n   }\r\n}\r\n");
        sethomepath(path_t(s8(dir.c_str()), false));
        rdbkit::directory().setrole("u", "g", dbadbs_t::role_grpadmin);
        rdbkit::directory().setrole("v", "g", dbadbs_t::role_user);
        rdbkit::directory().setfiles(dir + "/files");
        // Ten bytes, under the name that the file size and file block seeds ask for.
        kvnfuzz::putfile(dir + "/files/f", "0123456789");
        return dir;
    }();
    return h;
}

// The client's readers on the value.
void readasanswer(union_t const & u) {
    // The key starts as a string and the position as a real one, so that a failed read shows: the
    // position must have become nil, and the key must still be a string where it had to stay
    // untouched.
    union_t const before(rvalue_t(s8("before")));
    union_t key = before;
    pospos_t pos(0, 1, 0, 1);
    bool const read = rdbrpc::readkeypos(u, key, pos);
    variant_t list;
    // Reads the shape independently of readkeypos, so that its verdict can be checked against the
    // list itself.
    bool const islist = rdbrpc::aslist(u, list);
    if (read) {
        require(islist && list.getcount() >= 2 && list.gettypeof(0) == tid_union && list.gettypeof(1) == tid_pospos,
                "a key and position read from another shape");
    } else {
        require(pos.isnil(), "a key and position that did not read left a position");
        // The key is checked only when the list offers no union as its first item. Given a union
        // and then, say, a string, the reader may take the key before it fails on the position, so
        // a changed key is allowed there.
        if (!islist || list.getcount() == 0 || list.gettypeof(0) != tid_union)
            require(key.hastype(tid_string), "a key that did not read changed the key");
    }
    variant_t rows, nis, dnc;
    union_t found;
    bool a = false, b = false;
    rdbrpc::readrows(u, rows);
    rdbrpc::readfound(u, found);
    if (rdbrpc::readsynch(u, nis, dnc))
        require(list.getcount() >= 3 && list.gettypeof(2) == tid_bool1, "an exchange's answer read without success");
    rdbrpc::readstatus(u, a, b);
    // 7 marks the target as untouched: a refused read must leave it, while a successful one may
    // store any number.
    xword_t w = 7u;
    if (!rdbrpc::readsingle(u, lvalue_t(w))) require(std::uint32_t(w) == 7, "a single value that did not read changed");
    date_t d;
    string_t s;
    ucard_t n = 0;
    buffer_t bytes;
    // The same value is tried on targets of four more types; here the results don't matter, only
    // that no reader raises.
    rdbrpc::readsingle(u, lvalue_t(d));
    rdbrpc::readsingle(u, lvalue_t(s));
    rdbrpc::readsingle(u, lvalue_t(n));
    rdbrpc::readsingle(u, lvalue_t(bytes));
}

// Tries each record reader at the input's start index, which may lie beyond the end of the list; a
// reader may refuse, but what it accepts has to fit.
void unwrapall(union_t const & u, std::uint32_t from) {
    variant_t list;
    if (!rdbrpc::aslist(u, list)) return;
    listid_t id;
    dsetname_t dset;
    lcadata_t lca;
    archnodesl_t node;
    bool const one = rdbclient_t::unwrap1(from, list, id);
    // A list id takes four items, so a start index of 2 needs a list of at least 6. The sum is
    // made in 64 bits so that it cannot wrap.
    if (one) require(std::uint64_t(from) + 4 <= list.getcount(), "a list id read past the list's end");
    rdbclient_t::unwrap2(from, list, dset);
    if (rdbclient_t::unwrap3(from, list, lca)) {
        variant_t const back = rdbclient_t::wrap3(lca);
        require(back.getcount() == 4, "a calling-area record does not pack as four items");
    }
    if (rdbclient_t::unwrap4(from, list, node)) {
        archnodesl_t again;
        // wrap4 packs the locator into a list of its own, so it is read back from index 0 and not
        // from the input's start index.
        require(rdbclient_t::unwrap4(0, rdbclient_t::wrap4(node), again) && again == node,
                "a node locator does not read back");
    }
}

// The service's answer to the value as the function's argument, read back
// through the client's reader of that function.
void answerasservice(std::uint32_t code, union_t const & u) {
    union_t result;
    bool answered = false;
    try {
        answered = rdbkit::answer(code, u, result);
    } catch (kvn::error_t const & e) {
        // The code is printed first because the report that follows carries only a fixed text.
        std::fprintf(stderr, "code %u raised 0x%08X\n", code, e.geterrcode());
        kvnfuzz::broken("the service's decoding raised");
    }
    // Done before the early return below, so that lists left by an exchange, answered or not,
    // don't carry over and make the next input's result depend on this one.
    if (code == rdf_synch) std::filesystem::remove_all(home() + "/qorvtel");
    // Refusing an argument is a proper outcome; only answers given are held to a shape.
    if (!answered) return;
    union_t key;
    pospos_t pos;
    variant_t rows, nis, dnc;
    bool a = false, b = false;
    switch (code) {
        case rdf_keymin:
        case rdf_keysucc:
        case rdf_searchmin: {
            variant_t list;
            require(rdbrpc::aslist(result, list) && list.getcount() == 2, "a key answer is not a pair");
            rdbrpc::readkeypos(result, key, pos);
            break;
        }
        case rdf_dnldata:
            rdbrpc::readrows(result, rows);
            // rows is used again here for the outer list, so the count of 2 is that of the answer
            // pair and not of the rows just read.
            require(rdbrpc::aslist(result, rows) && rows.getcount() == 2, "a download answer is not a pair");
            break;
        case rdf_synch: {
            variant_t list;
            // The truth value in third place is the same mark of success that readasanswer demands
            // of an exchange's answer.
            require(rdbrpc::aslist(result, list) && list.getcount() == 3 && list.gettypeof(2) == tid_bool1,
                    "an exchange's answer is not three items");
            rdbrpc::readsynch(result, nis, dnc);
            break;
        }
        case rdf_status:
            rdbrpc::readstatus(result, a, b);
            require(rdbrpc::aslist(result, rows) && rows.getcount() == 3, "a status answer is not three items");
            break;
        case rdf_fileblock: {
            buffer_t block;
            require(rdbrpc::readsingle(result, lvalue_t(block)), "a block answer is no buffer");
            require(block.getsize() <= rdbkit::directory_t::maxblock, "a block longer than the bound");
            break;
        }
        case rdf_version:
        case rdf_enquiry: {
            string_t s;
            require(rdbrpc::readsingle(result, lvalue_t(s)), "a text answer is no text");
            break;
        }
        // For the remaining codes the check ends with the decoding itself, which must not raise.
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    home();
    // Any byte gives a valid index: with 15 entries, 17 gives 2, the key count.
    std::uint32_t const code = codes[data[0] % (sizeof codes / sizeof codes[0])];
    std::uint32_t const from = data[1];
    // Big-endian, as the seeds are packed; changing the order in one place alone would make the
    // seeds unreadable.
    packetbuf_t body(bo_big, true);
    if (size > headsize) body.loadfrom(data + headsize, std::uint32_t(size - headsize));
    std::uint32_t pos = 0;
    union_t u;
    // Bytes that form no union within the nesting limit end the run without a finding. Bytes left
    // over after the union are ignored, since pos is not looked at again.
    if (!rpcwire_t::readunion(body, pos, rpcwire_t::defaultmaxnesting, u)) return 0;
    readasanswer(u);
    unwrapall(u, from);
    answerasservice(code, u);
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    // The index is a place in codes, and from is the start index that unwrapall uses.
    auto seed = [](std::uint32_t index, std::uint8_t from, union_t const & u) {
        bytes_t out = {std::uint8_t(index), from};
        bytes_t const body = packed(bo_big, [&](packetbuf_t & pb) { return u.serialize(pb, true); });
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto listof = [](variant_t const & v) { return union_t(rvalue_t(v)); };
    listid_t const id(s8("Ottawa"), s8("res"), s8("613"), s8("ON"));
    dsetname_t const dset(id, s8("names"), s8("byname"));
    // The key comes first, so the data set's items begin at index 1, which the seed passes as its
    // start index.
    variant_t keyed;
    keyed += rvalue_t(union_t(rvalue_t(s8("Abbot"))));
    keyed += rdbclient_t::wrap2(dset);
    // A key and a count come before the data set here, hence the start index 2.
    variant_t dnl;
    dnl += rvalue_t(union_t(rvalue_t(s8("Abbot"))));
    dnl += rvalue_t(xword_t(3u));
    dnl += rdbclient_t::wrap2(dset);
    variant_t pairs;
    pairs += rvalue_t(s8("5551234"));
    pairs += rvalue_t(s8("note"));
    // The user and group are the pair that home() registers as group administrator, with the same
    // role, so the service knows the sender.
    variant_t sync;
    sync += rvalue_t(xword_t(dbadbs_t::role_grpadmin));
    sync += rvalue_t(strstr_t(s8("u"), s8("g")));
    sync += rvalue_t(strid_t(s8(""), 0));
    sync += rvalue_t(pairs);
    sync += rvalue_t(pairs);
    variant_t status;
    status += rvalue_t(strstr_t(s8("g"), s8("")));
    status += rvalue_t(union_t(rvalue_t(s8("5551234"))));
    status += rvalue_t(bool1_t(true));
    status += rvalue_t(bool1_t(true));
    // Shaped as an answer, a union and then a position, so that readkeypos gets past its shape
    // checks; the function index it is seeded with matters only to the service's side.
    variant_t answer;
    answer += rvalue_t(union_t(rvalue_t(s8("Abbot"))));
    answer += rvalue_t(pospos_t(0, 1, 0, 2));
    lcadata_t lca;
    lca.city = s8("Kanata");
    xword_t const zero(0u), four(4u);
    // Names the file that home() writes; the numbers 0 and 4 both lie within its ten bytes.
    triple_t const block{rvalue_t(strid_t(s8("f"), 0)), rvalue_t(zero), rvalue_t(four)};
    // Each first number has to match the table of codes: 12 sends the triple to rdf_fileblock, 13
    // the calling-area record to rdf_enquiry. The last seed is there for its locator, which
    // unwrap4 reads from index 0.
    return {
        seed(0, 0, listof(rdbclient_t::wrap1(id))),
        seed(3, 0, listof(rdbclient_t::wrap2(dset))),
        seed(4, 1, listof(keyed)),
        seed(5, 2, listof(dnl)),
        seed(9, 0, listof(sync)),
        seed(10, 0, listof(status)),
        seed(3, 0, listof(answer)),
        seed(8, 0, union_t(rvalue_t(strstr_t(s8("host"), rdbreleasetag())))),
        seed(11, 0, union_t(rvalue_t(strid_t(s8("f"), 0)))),
        seed(12, 0, union_t(rvalue_t(block))),
        seed(13, 0, listof(rdbclient_t::wrap3(lca))),
        seed(1, 0, listof(rdbclient_t::wrap4(archnodesl_t(1, pospos_t(0, 1, 0, 2), 3)))),
    };
}
