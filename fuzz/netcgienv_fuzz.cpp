// Query strings and form bodies from outside, parsed into lists of names and
// values with "=" and "&" (or separators of the input's choosing), encoded or
// taken as they stand: a list never holds more than its bound nor a pair
// without a name, a refused text leaves the list as it was, and the pairs
// joined back into text read back into the same pairs. The packed form of a
// list goes through the shared checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzzkit.h"
#include "net/netcgi.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;

using pairs_t = std::vector<std::pair<string_t, string_t>>;

pairs_t pairsof(cgienv_t const & env) {
    pairs_t out;
    for (pos_t p = env.getfirstpos(); p.isnotnil(); p = env.getnextpos(p))
        out.emplace_back(env.getnameat(p), env.getvalueat(p));
    return out;
}

bool same(pairs_t const & a, pairs_t const & b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second != b[i].second) return false;
    return true;
}

// The separators an input picks: the usual ones, a cookie's, or one or two
// characters that encoding leaves alone.
std::pair<string_t, string_t> separators(unsigned char pick) {
    static char const * const choices[][2] = {{"=", "&"}, {"=", ";"}, {":", "/"}, {"==", "&&"}, {"a", "b"}};
    auto const & c = choices[pick % 5];
    return {strhdl_t::init(c[0], 1, 0), strhdl_t::init(c[1], 1, 0)};
}

void checkparse(string_t const & raw, bool encoded, std::pair<string_t, string_t> const & seps) {
    cgienv_t env(cgitext_t(strhdl_t::init("kept=1", 1, 0), true), seps.first, seps.second);
    pairs_t const before = pairsof(env);
    if (!env.makefrom(cgitext_t(raw, encoded), seps.first, seps.second)) {
        require(same(before, pairsof(env)), "a refused text changed the list");
        require(raw.counteach(seps.second) >= cgienv_t::maxpairs, "a text within the bound was refused");
        return;
    }
    require(env.getcount() <= cgienv_t::maxpairs, "more pairs than the bound");
    pairs_t const pairs = pairsof(env);
    for (auto const & [name, value] : pairs) {
        require(!name.isempty(), "a pair without a name");
        if (!encoded) require(name.find(seps.first) == string_t::npos, "a name holding the name separator");
    }
    // Joined with any separators, the pairs read back as they were.
    for (unsigned char pick = 0; pick < 5; ++pick) {
        auto const other = separators(pick);
        cgitext_t const joined = env.getastext(other.first, other.second);
        require(joined.isencoded(), "a join that is not encoded");
        cgienv_t const back(joined, other.first, other.second);
        require(same(pairs, pairsof(back)), "a join that does not read back");
    }
    // Appending a list's own text doubles it.
    cgienv_t twice(env);
    require(twice.includehtml(env.getastext()), "a list's own text refused");
    require(twice.getcount() == 2 * env.getcount(), "appending its own text");
    require(cgienv_t::compare(env, cgienv_t(env)).eq(), "a copy differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 16384) return 0;
    fuzzinput_t const in(data, size, headsize);
    unsigned char const choice = in.choice(0);
    if (choice % 4 == 3) {
        checkreads(member<cgienv_t>(tid_cgienv), in.packet(), in.pos());
        return 0;
    }
    string_t const raw = textof(data, std::uint32_t(size));
    checkparse(raw, choice % 4 != 2, separators(choice / 4));
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * s : {"a=1&b=&c", "=x&y=2&a=1=2&&", "a%3Db=c%26d&+x=%2B", "q=caf%C3%A9+au+lait&page=2",
                           "name=%20spaced%20&v=%09tab%0D%0A", "k:v/k2:v2"}) {
        std::string const t(s);
        out.emplace_back(t.begin(), t.end());
    }
    for (byteorder_t order : orders) {
        out.push_back(fuzzinput_t::make(order, 0, {3}, packed(order, [](packetbuf_t & pb) {
                                            cgienv_t form(cgitext_t(strhdl_t::init("a=1&b=x%20y", 1, 0), true),
                                                          strhdl_t::init("=", 1, 0), strhdl_t::init("&", 1, 0));
                                            form.setcaption(strhdl_t::init("form", 1, 0));
                                            return form.serialize(pb, true) && cgienv_t().serialize(pb, true);
                                        })));
    }
    return out;
}
