// The indexes of a zone folder: the area-code index "npa.cfg", the region
// index "reg.cfg" and the regions' area codes "regnpa.txt", built from the
// exchange files of the region folders.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtdir.h"
#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"
#include "cti/ctinpa.h"

namespace kvn {

namespace {

string_t const & tok(std::uint32_t i) { return npazone_t::gettoken(i); }

// The four comment lines every index file begins with.
string_t indexheader() {
    return strhdl_t::init(
        "//LCA 1.0\r\n//local calling area configuration\r\n//built from the exchange files by reindex\r\n//", 1, 0);
}

// The string a union holds; null when it holds another type.
string_t const * asstring(union_t const & u) {
    if (!u.hastype(tid_string)) return nullptr;
    return &static_cast<string_t const &>(u.getvalue());
}

// The strings of a list of string_t, in order.
std::vector<string_t> stringsof(dlist_t const & list) {
    std::vector<string_t> out;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) out.push_back(list.getelt(p, 0));
    return out;
}

// The words of a list of prefixes: line breaks, tabs and blanks part them.
std::vector<string_t> wordsof(string_t const & text) {
    std::vector<string_t> out;
    std::uint32_t const n = text.getlength();
    std::uint32_t from = 0;
    for (std::uint32_t i = 0; i <= n; ++i) {
        std::uint32_t const c = i < n ? text.getord(i) : ' ';
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') continue;
        if (i > from) out.push_back(text.mid(from, i - from));
        from = i + 1;
    }
    return out;
}

// Whether the text reads back as itself from an index entry's map: no "&"
// (which parts the items), no line break, no blank or tab at either end.
bool fitsitem(string_t const & text) {
    std::uint32_t const n = text.getlength();
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = text.getord(i);
        if (c == '&' || c == '\r' || c == '\n') return false;
        if ((i == 0 || i + 1 == n) && (c == ' ' || c == '\t')) return false;
    }
    return true;
}

// The value of an index entry: the first part ("region=" or "state="),
// then the file and the exchange key.
string_t indexvalue(string_t const & first, string_t const & file, string_t const & exch) {
    return first + tok(29) + file + tok(30) + exch;
}

// A folder's sub-folders in order of their names.
std::vector<pos_t> childrenbyname(dir_t const & tree, pos_t const & node) {
    std::vector<pos_t> out;
    for (pos_t c = tree.getchild(node); c.isnotnil(); c = tree.getnext(c)) out.push_back(c);
    std::sort(out.begin(), out.end(), [&](pos_t const & a, pos_t const & b) {
        return tree.getfolder(a, 0).getname() < tree.getfolder(b, 0).getname();
    });
    return out;
}

// The files directly in a folder, in order of their names.
std::vector<file_t> filesbyname(diskfs_t const & fs, path_t const & folder) {
    folder_t const listed = fs.explore(folder);
    std::vector<file_t> out;
    dlist_t const & list = listed.getlist();
    if (list.hasdata())
        for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) out.push_back(listed.getfile(p, 0));
    std::sort(out.begin(), out.end(), [](file_t const & a, file_t const & b) { return a.getname() < b.getname(); });
    return out;
}

// Adds one folder's exchange files to both indexes.
void indexfolder(diskfs_t const & fs, folder_t const & folder, config_t & npaindex, config_t & regindex) {
    string_t const & region = folder.getname();
    for (file_t const & f : filesbyname(fs, folder.getfullpath())) {
        config_t xcfg;
        if (!xcfg.loadfrom(f)) continue;
        dlist_t sections;
        xcfg.listsections(sections);
        std::vector<string_t> const names = stringsof(sections);
        if (names.empty()) continue;
        // A file's result does not stop the walk: a duplicate prefix keeps
        // the first file's entry and skips the rest of the later file's.
        npazone_t::updnpaindex(npaindex, region, names.front(), f.getname(), xcfg);
        npazone_t::updregindex(regindex, region, names.front(), f.getname(), xcfg);
    }
}

// Every folder below the root of the tree, breadth first, each level's
// folders in order of their names.
void indextree(diskfs_t const & fs, dir_t const & tree, config_t & npaindex, config_t & regindex) {
    std::vector<pos_t> level = childrenbyname(tree, tree.getroot());
    while (!level.empty()) {
        std::vector<pos_t> next;
        for (pos_t const & node : level) {
            indexfolder(fs, tree.getfolder(node, 0), npaindex, regindex);
            for (pos_t const & c : childrenbyname(tree, node)) next.push_back(c);
        }
        level.swap(next);
    }
}

// Writes the bytes whole as the file: a new file beside it, synced, then
// renamed over it.
bool writewhole(diskfs_t const & fs, file_t const & file, std::string const & bytes) {
    file_t fresh;
    streak_t s(4096);
    if (!s.createbeside(file, fresh)) return false;
    bool ok = false;
    try {
        ucard_t n = bytes.size();
        ok = (bytes.empty() ||
              (s.writeblk(buffer_t(bytes.data(), std::uint32_t(bytes.size())), n) && n == bytes.size())) &&
             s.flush(true) && s.commit();
    } catch (error_t const &) {
        ok = false;
    }
    if (!s.close()) ok = false;
    if (!ok || !fs.replace(fresh, file)) {
        fs.trash(fresh);
        return false;
    }
    return true;
}

}  // namespace

string_t const & npazone_t::gettoken(std::uint32_t i) {
    static string_t const tokens[] = {
        string_t(),
        strhdl_t::init("=", 1, 0),
        strhdl_t::init("&", 1, 0),
        strhdl_t::init("0:info", 1, 0),
        strhdl_t::init("1:npa", 1, 0),
        strhdl_t::init("2:lca", 1, 0),
        strhdl_t::init("3:rlca", 1, 0),
        strhdl_t::init("city", 1, 0),
        strhdl_t::init("state", 1, 0),
        strhdl_t::init("country", 1, 0),
        strhdl_t::init("zone", 1, 0),
        strhdl_t::init("info", 1, 0),
        strhdl_t::init("icode", 1, 0),
        strhdl_t::init("iaccess", 1, 0),
        strhdl_t::init("/", 1, 0),
        strhdl_t::init("\r\n", 1, 0),
        strhdl_t::init(" ", 1, 0),
        strhdl_t::init("\n", 1, 0),
        strhdl_t::init(" \r\n\t", 1, 0),
        strhdl_t::init(";", 1, 0),
        strhdl_t::init("npa.cfg", 1, 0),
        strhdl_t::init("reg.cfg", 1, 0),
        strhdl_t::init("zone.cfg", 1, 0),
        strhdl_t::init("regnpa.txt", 1, 0),
        strhdl_t::init("file", 1, 0),
        strhdl_t::init("exch", 1, 0),
        strhdl_t::init("region", 1, 0),
        strhdl_t::init("region=", 1, 0),
        strhdl_t::init("state=", 1, 0),
        strhdl_t::init("\r\n&file=", 1, 0),
        strhdl_t::init("\r\n&exch=", 1, 0),
        strhdl_t::init("files", 1, 0),
        strhdl_t::init("root", 1, 0),
        strhdl_t::init("arch", 1, 0),
        strhdl_t::init("[", 1, 0),
        strhdl_t::init("]", 1, 0),
    };
    return i < sizeof tokens / sizeof tokens[0] ? tokens[i] : tokens[0];
}

bool npazone_t::updnpaindex(config_t & index, string_t const & region, string_t const & exch, string_t const & file,
                            config_t const & xcfg) {
    if (!fitsitem(region) || !fitsitem(exch) || !fitsitem(file)) return false;
    map_t npas;
    if (!xcfg.getentmap(exch, tok(4), tok(1), tok(2), false, npas)) return false;
    union_t key, datum;
    if (!npas.hasdata()) return true;
    for (pospos_t c = npas.movefirst(key, datum); c.isnotnil(); npas.movenext(c, key, datum)) {
        string_t const * npa = asstring(key);
        string_t const * prefixes = asstring(datum);
        if (npa == nullptr || prefixes == nullptr) continue;
        if (!index.hassection(*npa) && !index.addsection(*npa, false)) return false;
        for (string_t const & nxx : wordsof(*prefixes)) {
            if (index.hasentry(*npa, nxx)) return false;
            if (!index.addentry(*npa, nxx, indexvalue(tok(27) + region, file, exch), false)) return false;
        }
    }
    return true;
}

bool npazone_t::updregindex(config_t & index, string_t const & region, string_t const & exch, string_t const & file,
                            config_t const & xcfg) {
    map_t info;
    if (!xcfg.getentmap(exch, tok(3), tok(1), tok(2), false, info)) return false;
    string_t state, city;
    if (!config_t::getmapitem(tok(8), info, state) || !config_t::getmapitem(tok(7), info, city)) return false;
    if (!fitsitem(exch) || !fitsitem(file) || !fitsitem(state)) return false;
    if (!index.hassection(region) && !index.addsection(region, false)) return false;
    if (index.hasentry(region, city)) return true;
    return index.addentry(region, city, indexvalue(tok(28) + state, file, exch), false);
}

bool npazone_t::crossindex(path_t const & folder, config_t const & index) {
    dlist_t sections;
    index.listsections(sections);
    std::vector<string_t> const npas = stringsof(sections);
    if (npas.empty()) return false;
    std::set<std::pair<string_t, string_t>> pairs;
    for (string_t const & npa : npas) {
        dlist_t entries;
        if (!index.listentries(npa, entries)) continue;
        for (string_t const & nxx : stringsof(entries)) {
            map_t items;
            string_t region;
            if (index.getentmap(npa, nxx, tok(1), tok(2), false, items) && config_t::getmapitem(tok(26), items, region))
                pairs.insert({region, npa});
        }
    }
    diskfs_t fs;
    if (!diskfs_t::lookup(folder, fs) || !fs.isnamed()) return false;
    // Lines are 8-bit; one that cannot be narrowed is left out.
    std::string bytes;
    auto const addline = [&bytes](string_t const & line) {
        std::string narrow;
        for (std::uint32_t i = 0; i < line.getlength(); ++i) {
            std::uint32_t const c = line.getord(i);
            if (c > 0xFF) return;
            narrow += char(c);
        }
        bytes += narrow;
    };
    string_t const * previous = nullptr;
    for (auto const & [region, npa] : pairs) {
        if (previous == nullptr || *previous != region) addline(tok(15) + tok(34) + region + tok(35) + tok(15));
        addline(npa + tok(15));
        previous = &region;
    }
    return writewhole(fs, file_t(folder, tok(23)), bytes);
}

bool npazone_t::reindex(path_t const & folder) {
    diskfs_t fs;
    if (!diskfs_t::lookup(folder, fs) || !fs.isnamed() || !fs.doesexist(folder)) return false;
    config_t npaindex, regindex;
    npaindex.setheader(indexheader());
    regindex.setheader(indexheader());
    indextree(fs, fs.discover(folder, 0xFFFFFFFFu), npaindex, regindex);
    file_t const npafile(folder, tok(20)), regfile(folder, tok(21));
    if (npaindex.saveto(npafile) && regindex.saveto(regfile) && crossindex(folder, npaindex)) return true;
    fs.trash(npafile);
    fs.trash(regfile);
    return false;
}

string_t npazone_t::getnpanxx(strstr_t const & npanxx) {
    return npanxx.getname() + tok(19) + npanxx.getvalue() + tok(19);
}

string_t npazone_t::getbasestr(strstr_t const & root) { return root.getname() + tok(14) + root.getvalue() + tok(14); }

path_t npazone_t::getbasepath(strstr_t const & root) {
    return path_t(string_t(), getbasestr(root), tok(14), path_t::getstddot(), path_t::getstdcut());
}

}  // namespace kvn
