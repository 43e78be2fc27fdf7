// The roots of a workspace file as the data gives them, and the handing out
// and taking back of database ids over them. Whatever the roots hold, an id
// handed out is never one in use, a workspace whose roots do not hold
// together gives no id and changes nothing, a release refuses an id that
// is not held, and no operation touches the roots the workspace does not
// own (4 to 9) or raises beyond what it documents.
//
// The input is a list of commands, each an operation byte and its
// arguments: set a root to a value, create an id, release an id, or set and
// read the location of an id.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "pod/poddbs.h"

using namespace kvn;
using kvnfuzz::require;

namespace {

std::string const & folder() { return kvnfuzz::scratchfolder("workspace"); }

workspace_t & workspace() {
    static workspace_t w(path_t(strhdl_t::init(folder().c_str(), 1, 0), true), strhdl_t::init("w", 1, 0), 0);
    if (!w.isopened()) {
        bool fresh = false;
        require(w.createopen(true, 0, fresh), "the workspace cannot be made");
    }
    return w;
}

// The roots the commands can reach, and those at the end of the ids.
std::vector<std::uint32_t> const & watched() {
    static std::vector<std::uint32_t> const roots = [] {
        std::vector<std::uint32_t> r;
        for (std::uint32_t i = 0; i < 64; ++i) r.push_back(i);
        for (std::uint32_t i = 8140; i < 8158; ++i) r.push_back(i);
        return r;
    }();
    return roots;
}

std::vector<ucard_t> snapshot(workspace_t const & w) {
    std::vector<ucard_t> out;
    for (std::uint32_t i : watched()) out.push_back(w.getroot(i));
    return out;
}

// The ids in use when the roots hold together: the next id in range, the
// released list inside the ids and free of repeats, and the count equal to
// the ids handed out less those released.
std::optional<std::set<std::uint32_t>> inuse(workspace_t const & w) {
    ucard_t const next = w.getroot(workspace_t::root_next);
    if (next < workspace_t::zdbaseid || next > workspace_t::enddbaseid) return std::nullopt;
    std::set<std::uint32_t> released;
    for (ucard_t id = w.getroot(workspace_t::root_released); id != 0; id = w.getroot(std::uint32_t(id))) {
        if (id < workspace_t::zdbaseid || id >= next || released.count(std::uint32_t(id)) != 0) return std::nullopt;
        released.insert(std::uint32_t(id));
    }
    if (w.getroot(workspace_t::root_count) + released.size() != next - workspace_t::zdbaseid) return std::nullopt;
    std::set<std::uint32_t> ids;
    for (std::uint32_t id = workspace_t::zdbaseid; id < next; ++id)
        if (released.count(id) == 0) ids.insert(id);
    return ids;
}

// The values a command sets: small numbers around the first ids, the check
// constant, the end of the ids and numbers past them.
ucard_t valueof(unsigned char b) {
    switch (b) {
        case 255:
            return workspace_t::magic;
        case 254:
            return workspace_t::enddbaseid;
        case 253:
            return workspace_t::enddbaseid - 1;
        case 252:
            return 9000;
        case 251:
            return ~ucard_t(0);
        case 250:
            return ucard_t(1) << 32 | 11;
        default:
            return b % 40;
    }
}

std::uint32_t code(std::function<void()> const & f) {
    try {
        f();
    } catch (kvn::error_t const & e) {
        return e.geterrcode();
    }
    return 0;
}

void createone(workspace_t & w) {
    bool const initialised = w.isinitialised();
    std::optional<std::set<std::uint32_t>> const before = initialised ? inuse(w) : std::set<std::uint32_t>{};
    std::vector<ucard_t> const roots = snapshot(w);
    std::uint32_t id = 0;
    require(code([&] { id = w.createdbaseid(); }) == 0, "creating an id raised");
    if (!before) {
        require(id == workspace_t::noid, "roots that do not hold together gave an id");
        require(snapshot(w) == roots, "a refused id changed the roots");
        return;
    }
    std::optional<std::set<std::uint32_t>> const after = inuse(w);
    require(after.has_value(), "an id handed out left roots that do not hold together");
    if (id == workspace_t::noid) {
        require(before->size() == workspace_t::capacity, "no id though one was free");
        return;
    }
    require(id >= workspace_t::zdbaseid && id < workspace_t::enddbaseid, "an id outside the roots");
    require(before->count(id) == 0, "an id in use was handed out");
    std::set<std::uint32_t> expected = *before;
    expected.insert(id);
    require(*after == expected, "handing out an id changed the others");
    for (std::uint32_t r = 4; r < workspace_t::zdbaseid; ++r)
        require(w.getroot(r) == roots[r], "a root of the caller changed");
}

void releaseone(workspace_t & w, std::uint32_t id) {
    std::optional<std::set<std::uint32_t>> const before = inuse(w);
    std::vector<ucard_t> const roots = snapshot(w);
    bool const valid = w.isvalid(id);
    std::uint32_t held = id;
    std::uint32_t const raised = code([&] { w.releasedbaseid(held); });
    if (!valid) {
        require(raised == err_index, "an id not valid was released");
    } else if (!before || before->count(id) == 0) {
        require(raised == err_state, "an id not held was released");
    } else {
        require(raised == 0 && held == 0, "an id held was not released");
        std::optional<std::set<std::uint32_t>> const after = inuse(w);
        require(after.has_value(), "a release left roots that do not hold together");
        std::set<std::uint32_t> expected = *before;
        expected.erase(id);
        require(*after == expected, "a release changed the other ids");
        for (std::uint32_t r = 4; r < workspace_t::zdbaseid; ++r)
            require(w.getroot(r) == roots[r], "a root of the caller changed");
        return;
    }
    require(held == id, "a refused release changed the id");
    require(snapshot(w) == roots, "a refused release changed the roots");
}

void locate(workspace_t & w, std::uint32_t id, ucard_t value) {
    bool const valid = w.isvalid(id);
    require(valid == (id >= workspace_t::zdbaseid && id < workspace_t::enddbaseid &&
                      ucard_t(id) < w.getroot(workspace_t::root_next)),
            "validity disagrees with the roots");
    std::uint32_t const raised = code([&] {
        w.setlocation(id, value);
        require(w.getlocation(id) == value, "a location set reads back another");
    });
    require(raised == (valid ? 0 : std::uint32_t(err_index)), "a location of an id not valid was reached");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    workspace_t & w = workspace();
    for (std::uint32_t i = 0; i < workspace_t::enddbaseid; ++i) w.setroot(i, 0);
    std::size_t i = 0;
    auto next = [&]() -> unsigned char { return i < size ? data[i++] : 0; };
    while (i < size) {
        unsigned char const op = next();
        switch (op % 4) {
            case 0: {
                std::uint32_t const root = next() % 24;
                w.setroot(root, valueof(next()));
                break;
            }
            case 1:
                createone(w);
                break;
            case 2: {
                unsigned char const b = next();
                releaseone(w, b >= 250 ? std::uint32_t(valueof(b)) : b % 40);
                break;
            }
            default: {
                std::uint32_t const id = next() % 40;
                locate(w, id, valueof(next()));
                break;
            }
        }
    }
    require(w.getndbases() == std::uint32_t(w.getroot(workspace_t::root_count)), "the count read another root");
    return 0;
}

// Scripts over a fresh workspace: ids created and released in several
// orders, the highest released, roots damaged between the steps.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    return {
        {1, 1, 1},
        {1, 1, 1, 2, 11, 1},
        {1, 1, 1, 2, 12, 1},
        {1, 1, 1, 1, 2, 10, 2, 11, 1, 1, 1},
        {1, 1, 1, 1, 2, 11, 2, 12, 0, 12, 11, 1, 1},
        {1, 1, 0, 2, 254, 1, 1},
        {1, 1, 3, 10, 7, 3, 11, 250, 2, 10, 2, 10},
        {0, 0, 255, 0, 2, 10, 0, 3, 4, 1, 1},
    };
}
