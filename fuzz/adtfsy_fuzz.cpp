// File-entry and folder names and patterns over arbitrary text: entries
// built from a path text and a name, their full names, comparison and
// decomposition; a folder's list searched and sorted by names from outside;
// a folder tree walked by a path text; the hive split of drives and disks;
// and the mount table's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/files/adtdir.h"
#include "adt/files/adtdsk.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

// An entry never holds its path's separator in its name, and its two full
// names agree with its path.
void checkentry(string_t const & path, string_t const & name, bool standard) {
    path_t const p(path, standard);
    file_t const f(p, name);
    if (f.getname().find(p.getsep()) != string_t::npos) broken("separator in a name");
    string_t const full = f.getfullname(false);
    string_t const own = p.getfulltext();
    if (!own.isempty() && !full.at(0, own)) broken("full name without its path");
    if (own.isempty() && full != f.getname()) broken("a path of no text changed the name");
    if (!f.getfullname(true).at(0, p.getcanon(false))) broken("canonical name without its path");
    if (!f.comparewith(file_t(f)).eq() || !file_t::compare(f, f).eq()) broken("entry unequal to itself");
    // The entry of the full path, taken apart, names the same file.
    if (!f.getname().isempty()) {
        file_t g;
        g.decompose(path_t(f.getpath()).append(f.getname()));
        if (g.getname() != f.getname()) broken("decompose lost the name");
    }
}

// Names one a line into a folder; each is found again and the sorted list
// is in order.
void checkfolder(string_t const & names) {
    folder_t d(path_t(), 1);
    dlist_t const parts = names.tokenize(strhdl_t::init("\n", 1, 0), false);
    std::uint32_t n = 0;
    for (pos_t p = parts.gethead(); p.isnotnil() && n < 64; parts.movenext(p, true), ++n)
        d.addfile(file_t(path_t(), static_cast<string_t const &>(parts.getelt(p, 0))), 0);
    for (std::uint32_t i = 0; i < d.getcount(); ++i) {
        string_t const name = d.getfileat(i, 0).getname();
        poslot_t const hit = d.findfile(name, false);
        if (hit.getpos().isnil() || d.getfile(hit.getpos(), 0).getname() != name) broken("a listed name not found");
    }
    if (d.sort(0)) {
        for (std::uint32_t i = 1; i < d.getcount(); ++i)
            if (d.getfileat(i - 1, 0).comparewith(d.getfileat(i, 0)).gt()) broken("sorted list out of order");
    }
}

// A chain of folders from the elements of one text, walked by another.
void checktree(string_t const & chain, string_t const & walk) {
    path_t const p(chain, true);
    kvn::stack_t parts = p.reduce(false);
    dir_t d(1, 10, folder_t(path_t(), string_t(strhdl_t::init("top", 1, 0)), 0), 0);
    pos_t at = d.getroot();
    std::uint32_t n = 0;
    for (pos_t q = parts.gettop(); q.isnotnil() && n < 32; parts.descend(q), ++n)
        at = d.putfdownl(folder_t(path_t(), static_cast<string_t const &>(parts.getelt(q, 0)), 0), at, 0);
    pos_t const found = d.getpnode(d.getroot(), path_t(walk, true), 0);
    if (found.isnotnil() && !d.isallocd(found)) broken("a walk ended off the tree");
    (void)d.getnpath(d.getroot(), at, 0);
    if (d.count(dir_t::cnt_nodes, 0xFFFFFFFFu) != n + 1) broken("node count");
}

void checkhive(string_t const & hive) {
    string_t drive, label;
    disk_t::splithive(hive, drive, label);
    string_t whole(drive);
    if (!label.isempty()) whole.append(strhdl_t::init(":", 1, 0)).append(label);
    if (whole != hive) broken("hive split lost text");
}

void checkmounts(std::string const & text) {
    std::vector<os::fsmount_t> mounts;
    if (!os::fsparsemounts(text, mounts)) broken("mount text refused");
    for (os::fsmount_t const & m : mounts)
        if (m.point.empty() || m.point[0] != '/' || m.point.find('\0') != std::string::npos)
            broken("a mount point that is no absolute name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    unsigned char const mode = data[0];
    ++data, --size;
    std::size_t const half = size / 2;
    string_t const a = kvnfuzz::textof(data, std::uint32_t(half));
    string_t const b = kvnfuzz::textof(data + half, std::uint32_t(size - half));
    try {
        switch (mode % 5) {
            case 0:
                checkentry(a, b, (mode & 8) != 0);
                break;
            case 1:
                checkfolder(kvnfuzz::textof(data, std::uint32_t(size)));
                break;
            case 2:
                checktree(a, b);
                break;
            case 3:
                checkhive(kvnfuzz::textof(data, std::uint32_t(size)));
                break;
            default:
                checkmounts(std::string(reinterpret_cast<char const *>(data), size));
        }
    } catch (kvn::error_t const &) {}
    return 0;
}

// Entries and names with separators, dots and drives; folder lists; tree
// chains and walks; hives with labels; and a mount table.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto add = [&out](unsigned char mode, std::string const & text) {
        bytes_t b{mode};
        b.insert(b.end(), text.begin(), text.end());
        out.push_back(b);
    };
    add(0, "/usr/local/../bin/a/b\\c.txt");
    add(8,
        "C:/data/./x"
        "..//name/x");
    add(1, "zeta\nalpha\n\nbeta\nalpha\n.hidden");
    add(2, "a/b/../c/dtop/a/c/d");
    add(3, "/mnt/cd:DATA");
    add(3, "C:");
    add(4,
        "/dev/sda1 / ext4 rw 0 0\ntmpfs /dev/shm tmpfs rw 0 0\n"
        "none /mnt/with\\040blank tmpfs rw 0 0\nshort line\n");
    return out;
}
