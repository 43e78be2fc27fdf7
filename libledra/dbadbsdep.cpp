// The engine's document depots: the site depot, opened at power-up from the
// configuration, and the second depot, from which the program reads its
// advert images. Each is used under its own lock, one step a taking, so a
// file is read chunk by chunk and readers of different files interleave.
//
// The second depot is opened at power-up only when the entry "site" names
// it with the item "adverts" (a depot file in the depot folder, holding an
// archive "documents" as the site depot does); otherwise it stays unopened
// and every call that selects it fails with the depot's error. A second
// depot that is named but does not open is logged and left unopened: the
// pages do not depend on it, so power-up does not fail for it.
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbalog.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

wattleoinfo_t archopeninfo() {
    wattleoinfo_t oi{};
    oi.location = 0;
    oi.bufct = 0;
    oi.sharemode = dbadbs_t::sharemode;
    oi.writable = 0;
    return oi;
}

// Opens the depot file of the depot folder (never creating it) read-only
// with the empty key, and its archive "documents". An open depot is kept.
bool opendocuments(depot_t & depot, path_t const & folder, string_t const & filename, std::uint32_t & arch) {
    if (!depot.isopened()) {
        if (filename.isempty() || !depot_t::isplainname(filename)) return false;
        if (!depot.open(false, dbadbs_t::sharemode, folder, filename, string_t())) return false;
    }
    std::uint32_t id = 0;
    if (!depot.openarch(s8(dbadbs_t::sitearchname), archopeninfo(), id)) return false;
    arch = id;
    return true;
}

}  // namespace

bool dbadbs_t::opendepots(config_t const & config) {
    setdbpaths(config);
    map_t items;
    if (!config.getentmap(s8("main"), s8("site"), s8("="), s8("&"), false, items)) return false;
    string_t file, adverts;
    if (!config_t::getmapitem(s8("file"), items, file)) file.empty();
    if (!config_t::getmapitem(s8("adverts"), items, adverts)) adverts.empty();
    path_t folder;
    bool const hasfolder = getdepotpath(folder);
    bool ok = false;
    {
        std::uint32_t id = 0;
        depot_t & depot = lockdepot(false, id);
        try {
            ok = hasfolder && opendocuments(depot, folder, file, sitearch);
        } catch (...) {
            unlockdepot(false);
            throw;
        }
        unlockdepot(false);
    }
    if (!adverts.isempty()) {
        std::uint32_t id = 0;
        depot_t & depot = lockdepot(true, id);
        bool opened = false;
        try {
            opened = hasfolder && opendocuments(depot, folder, adverts, auxarch);
        } catch (kvn::error_t const &) {
            opened = false;
        }
        unlockdepot(true);
        if (!opened) writelog(log_warning, s8("dbadbs"), s8("the second depot does not open: ") + adverts);
    }
    return ok;
}

void dbadbs_t::closedepots() {
    for (bool second : {false, true}) {
        std::uint32_t id = 0;
        depot_t & depot = lockdepot(second, id);
        try {
            if (depot.isopened()) depot.close();
        } catch (...) {
            unlockdepot(second);
            throw;
        }
        (second ? auxarch : sitearch) = 0;
        unlockdepot(second);
    }
}

template <class F>
auto dbadbs_t::ondepot(bool second, F && step) {
    std::uint32_t id = 0;
    depot_t & depot = lockdepot(second, id);
    try {
        auto answer = step(depot, id);
        unlockdepot(second);
        return answer;
    } catch (...) {
        unlockdepot(second);
        throw;
    }
}

std::uint32_t dbadbs_t::slotcount(bool second, pospos_t const & node) {
    return ondepot(second, [&](depot_t & d, std::uint32_t id) { return d.getnslots(id, node); });
}

string_t dbadbs_t::slotlabel(bool second, pospos_t const & node, std::uint32_t slot) {
    return ondepot(second, [&](depot_t & d, std::uint32_t id) {
        blob_p blob;
        string_t label;
        if (d.fetch(archnodesl_t(id, node, slot), blob) && blob.isnotnil()) {
            // A copy of its own, sharing nothing with the depot's blob.
            strhdl_t const held = blob->getlabel().getstrhdl();
            if (held.getptr() != nullptr && held.getbytes() != 0)
                label = strhdl_t::init(held.getptr(), held.getwidth(), held.getbytes());
        }
        return label;
    });
}

pospos_t dbadbs_t::mappath(bool second, path_t const & path) {
    return ondepot(second, [&](depot_t & d, std::uint32_t id) { return d.mappath(id, path); });
}

archnodesl_t dbadbs_t::mapresource(bool second, path_t const & path, string_t const & label) {
    return ondepot(second, [&](depot_t & d, std::uint32_t id) {
        archnodesl_t found(id, pospos_t(), 0);
        if (!d.maplabel(id, path, label, found)) found = archnodesl_t(id, pospos_t(), 0);
        return found;
    });
}

pospos_t dbadbs_t::movefirst(bool second, archnodesl_t const & locator, ucard_t & offset, buffer_t & chunk) {
    return ondepot(second, [&](depot_t & d, std::uint32_t) {
        blob_p blob;
        if (locator.node.isnil() || !d.fetch(locator, blob) || blob.isnil()) return pospos_t();
        return blob->movefirst(offset, chunk);
    });
}

pospos_t dbadbs_t::movenext(bool second, archnodesl_t const & locator, pospos_t & cursor, ucard_t & offset,
                            buffer_t & chunk) {
    return ondepot(second, [&](depot_t & d, std::uint32_t) {
        blob_p blob;
        if (cursor.isnil() || locator.node.isnil() || !d.fetch(locator, blob) || blob.isnil()) {
            cursor = pospos_t();
            return pospos_t();
        }
        pospos_t const next = blob->movenext(cursor, offset, chunk);
        return next;
    });
}
