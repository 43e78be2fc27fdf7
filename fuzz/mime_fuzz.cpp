// Multipart bodies from outside, as a form upload or a mail body brings
// them, parsed into a tree of parts: boundaries at line starts, inside long
// lines and with trailing text, closing lines early or missing, nested
// bodies, folded and repeated headers, and the bounds on parts, depth and
// header bytes, which the first bytes of the input set small. Every part's
// body lies within the store and holds no boundary line of its level; the
// parts never pass the bound. The transfer decoders take the same bytes:
// they never fail, and what the encoders give decodes back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtstm.h"
#include "fuzzkit.h"
#include "net/netmim.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t headsize = 3;

char const * const contenttypes[] = {
    "multipart/form-data; boundary=XX",
    "multipart/mixed; boundary=\"XX\"",
    "multipart/form-data; charset=x; BOUNDARY=XX ",
    "text/plain; boundary=XX",
};

void checkcodecs(std::string const & bytes) {
    require(mimetext_t::decodeqp(bytes).size() <= bytes.size(), "quoted-printable decoding grew the text");
    std::string const b64 = mimetext_t::decodeb64(bytes);
    require(b64.size() <= bytes.size(), "base64 decoding grew the text");
    require(mimetext_t::decodeqp(mimetext_t::encodeqp(bytes)) == bytes, "quoted-printable does not decode back");
    require(mimetext_t::decodeb64(mimetext_t::encodeb64(bytes)) == bytes, "base64 does not decode back");
}

void checkpart(mimepart_t part, ucard_t storesize) {
    require(part.gethdrpos() <= part.getbodypos() && part.getbodypos() <= part.getbodyend(),
            "a part's places are out of order");
    require(part.getbodyend() <= storesize, "a part's body passes the end of its store");
    if (!part.isopened()) return;
    std::string body;
    require(part.readbody(body), "a part's body cannot be read");
    require(body.size() == part.getbodysize(), "a part's body reads short");
    // The outer boundary is in force at every level: no body line begins
    // with it.
    require(body.compare(0, 4, "--XX") != 0 && body.find("\n--XX") == std::string::npos,
            "a boundary line inside a body");
}

void checktree(mime_t const & tree, std::uint32_t maxparts) {
    if (tree.isempty()) return;
    std::uint32_t const nodes = tree.count(mime_t::cnt_nodes, mime_t::nolimit);
    require(nodes <= maxparts + 1, "more parts than the bound");
    mimepart_t root = tree.getpart(tree.getroot(), 0);
    ucard_t storesize = 0;
    if (root.isopened()) require(root.getcapacity(storesize), "the store has no size");
    std::vector<pos_t> queue{tree.getroot()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        checkpart(tree.getpart(queue[i], 0), storesize);
        for (pos_t c = tree.down(queue[i]); c.isnotnil(); c = tree.next(c)) queue.push_back(c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    std::string const bytes(reinterpret_cast<char const *>(data) + headsize, size - headsize);
    checkcodecs(bytes.substr(0, 4096));

    std::uint32_t const maxparts = 1 + data[1] % 16;
    std::uint32_t const maxdepth = data[2] % 4;
    streak_t input(4096);
    if (!input.setioflags(filer_t::iof_trash, true) || !input.createtempfile()) return 0;
    if (!bytes.empty()) {
        buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
        ucard_t n = bytes.size();
        require(input.writeblk(b, n) && n == bytes.size(), "the input cannot be written");
    }
    require(input.flush(false) && input.rewind(), "the input cannot be rewound");

    mime_t tree;
    tree.setbounds(maxparts, maxdepth, 512 + data[1] * 16u, 1024);
    char const * const ctype = contenttypes[data[0] % 4];
    bool const ok = tree.parse(string_t(strhdl_t(ctype, 1, 0)), input);
    require(ok == (tree.getfault() == mft_none), "the answer and the fault disagree");
    if (data[0] % 4 == 3) require(!ok && tree.isempty(), "a type without a boundary was parsed");
    checktree(tree, maxparts);
    input.closetrash();
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<std::string> const bodies = {
        "pre\r\n--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XX\r\n"
        "Content-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\nContent-Type: text/plain\r\n\r\n"
        "line\r\n\r\n--XX--\r\nepi\r\n",
        "--XX\r\nContent-Type: multipart/mixed; boundary=YY\r\n\r\n--YY\r\n\r\none\r\n--YY--\r\n--XX--\r\n",
        "--XX\r\nContent-Type: multipart/mixed; boundary=YY\r\n\r\n--YY\r\n\r\none\r\n--XX\r\n\r\ntwo\r\n--XX--\r\n",
        "--XX\nA: 1\n\tfolded\nA: 2\n\nbare\n--XX--\n",
        "--XX--\r\nA: 1\r\n\r\nb\r\n--XXtrailing\r\n\r\n--XX--",
        "--XX\r\n\r\nno end",
        "--XX\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\nZA==\r\n--XX--\r\n",
    };
    std::vector<bytes_t> out;
    for (std::string const & b : bodies)
        for (unsigned char type : {0, 1, 2})
            for (unsigned char bound : {0, 3, 255}) {
                bytes_t in{type, bound, bound};
                in.insert(in.end(), b.begin(), b.end());
                out.push_back(in);
            }
    return out;
}
