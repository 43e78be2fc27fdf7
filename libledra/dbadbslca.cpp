// The calling-area answer for a telephone number, from the zone database
// kept in the zone depot "canada.zdb" of the zone folder.
#include "dbadbs.h"
#include "dbautl.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

}  // namespace

// The answer is gathered in locals and copied to lca at the end, so an exception from the depot
// passes through with lca unchanged. The result tells whether the depot was open, not whether the
// number was found: an exchange the depot does not know gives true with lcamap, xchg and city as
// default-made values.
bool dbadbs_t::getlcadata(strstr_t const & root, string_t const & number, lcadata_t & lca) {
    // "6135550123" gives "613" and "555"; with three characters or fewer the second part is empty.
    strstr_t const npanxx(number.left(3), number.getlength() > 3 ? number.mid(3, 3) : string_t());
    map_t lcamap;
    strstr_t xchg;
    string_t city;
    bool ok = false;
    if (!lockzone()) {
        lca.lcamap = lcamap;
        lca.xchg = xchg;
        lca.npanxx = npanxx;
        lca.city = city;
        return false;
    }
    try {
        // Closing here makes the test below open the depot again after the root has changed.
        if (zonedb.getrbase() != root) {
            zonedb.close();
            zonedb.setrbase(root);
        }
        if (!zonedb.isopened()) {
            path_t folder;
            if (getzonepath(folder)) zonedb.open(sharemode, file_t(folder, s8("canada.zdb")), getzonekey());
        }
        ok = zonedb.isopened();
        if (ok) {
            strstr_t found;
            if (zonedb.findxchg(false, npanxx, found)) {
                xchg = found;
                map_t read;
                if (zonedb.getlcamap(found, read)) {
                    lcamap = read;
                    string_t name;
                    if (zonedb.getxchginfo(nxi_city, found, name)) city = name;
                }
            }
        }
    } catch (...) {
        unlockzone();
        throw;
    }
    unlockzone();
    lca.lcamap = lcamap;
    lca.xchg = xchg;
    lca.npanxx = npanxx;
    lca.city = city;
    return ok;
}
