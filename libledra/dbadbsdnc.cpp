// The engine's do-not-call and not-in-service lists: whether a number is on
// them, and the exchange of users' additions by role. Each list is a table
// of a user file; each user's pending additions wait in a file of his own
// until an administrator's step 0 collects them.
//
// Every list file, pending file and collection file is worked under a named
// lock of its own full name, so two sessions that write one pending file at
// once cannot spoil it; a pending file is added to, never overwritten, so a
// second exchange before the administrator collects loses nothing; files are
// written whole beside the old one and renamed over it.
#include <memory>
#include <vector>

#include "adt/containers/adtcip.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/process/adtnam.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbautl.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// Stop collecting after the file that brings the count to this many items.
constexpr std::uint32_t collectbound = 1000;

string_t listname(string_t const & given) { return given.isempty() ? s8("default") : given; }

strstr_t nisnames() { return strstr_t(s8("nisdb"), s8("nistb")); }
strstr_t dncnames() { return strstr_t(s8("dncdb"), s8("dnctb")); }

// The reply's mark of a list that could not be handled: one item.
variant_t failedlist() {
    variant_t v;
    v += rvalue_t(bool1_t(false));
    return v;
}

// A key that came wrapped in a union stands for the value it holds.
rvalue_t plainkey(rvalue_t const & key) {
    if (!key.hastype(tid_union)) return key;
    union_t const & u = static_cast<union_t const &>(key);
    return u.hasdata() ? u.getvalue() : rvalue_t();
}

// The named lock of a file, and of a table in it.
string_t lockname(file_t const & file) { return file.getfullname(false); }
string_t lockname(file_t const & file, strstr_t const & names) {
    return file.getfullname(false) + names.getname() + names.getvalue();
}

bool isfile(diskfs_t const & fs, file_t const & file) {
    return fs.getdirent(path_t(file.getfullname(false), false)) == ent_file;
}

// A pending file: a name of its own ending ".dat", not one of the files a
// whole write makes beside it (those begin with ".").
bool ispendingname(string_t const & name) {
    string_t const dat = s8(".dat");
    return name.getlength() > dat.getlength() && name[0] != '.' && name.atend(dat);
}

file_t userfile(path_t const & folder, string_t const & user) {
    path_t users = folder;
    users.appendconfined(s8("users"));
    return file_t(users, user + s8(".dat"));
}

bool removefile(file_t const & file) {
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs)) return false;
    return !isfile(fs, file) || fs.trash(file);
}

// Moves an unreadable member file into the folder "kept" of its list, so
// that it is neither read again nor lost.
void keepaside(diskfs_t const & fs, path_t const & listfolder, file_t file) {
    path_t kept = listfolder;
    if (!kept.appendconfined(s8("kept"))) return;
    if (fs.getdirent(kept) != ent_dir && !fs.create(kept, false)) return;
    fs.move(file, kept, true);
}

}  // namespace

// ---- the pair-list files ---------------------------------------------------------------------

bool dbadbs_t::loaddata(file_t const & file, variant_t & list) {
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs) || !isfile(fs, file)) return false;
    try {
        stream_t s(fs, file, 0);
        if (!s.open(acc_read, shr_denywrite)) return false;
        cipher_t key(file.getname());
        variant_t read;
        bool const ok = s.readvalue(key, lvalue_t(read));
        s.close();
        if (!ok) return false;
        list = read;
        return true;
    } catch (kvn::error_t const &) {
        return false;
    }
}

bool dbadbs_t::savedata(file_t const & file, variant_t const & list) {
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs)) return false;
    if (fs.getdirent(file.getpath()) != ent_dir && !fs.create(file.getpath(), false)) return false;
    file_t fresh;
    stream_t s(0);
    if (!s.createbeside(file, fresh)) return false;
    bool ok = false;
    try {
        cipher_t key(file.getname());
        ok = s.writevalue(key, rvalue_t(list)) && s.flush(true) && s.commit();
    } catch (kvn::error_t const &) {
        ok = false;
    }
    if (!s.close()) ok = false;
    if (!ok || !fs.replace(fresh, file)) {
        fs.trash(fresh);
        return false;
    }
    return true;
}

bool dbadbs_t::adddata(file_t const & file, variant_t const & list) {
    csect_t const hold(lockname(file), true);
    if (!hold) return false;
    variant_t all;
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs)) return false;
    // A pending file that cannot be read is not overwritten: its additions
    // would be lost.
    if (isfile(fs, file) && !loaddata(file, all)) return false;
    all += list;
    return savedata(file, all);
}

bool dbadbs_t::makedata(file_t const & file, path_t const & folder, variant_t & list) {
    csect_t const hold(lockname(file), true);
    if (!hold) return false;
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs)) return false;
    // A collection not yet acknowledged is sent again.
    if (isfile(fs, file)) return loaddata(file, list);

    // Each member file stays locked from its reading to its removal, so an
    // addition made meanwhile waits and lands in a fresh file.
    std::vector<std::unique_ptr<csect_t>> held;
    std::vector<file_t> readable, unreadable;
    variant_t collected;
    folder_t const members = fs.getdirent(folder) == ent_dir ? fs.explore(folder) : folder_t();
    for (std::uint32_t i = 0; i < members.getcount() && collected.getcount() < collectbound; ++i) {
        file_t const member(folder, members.getfileat(i, 0).getname());
        if (!ispendingname(member.getname())) continue;
        auto lock = std::make_unique<csect_t>(lockname(member), true);
        if (!*lock) continue;
        variant_t pairs;
        if (loaddata(member, pairs)) {
            collected += pairs;
            readable.push_back(member);
        } else {
            unreadable.push_back(member);
        }
        held.push_back(std::move(lock));
    }
    if (!savedata(file, collected)) return false;
    for (file_t const & f : readable) fs.trash(f);
    for (file_t const & f : unreadable) keepaside(fs, file.getpath(), f);
    list = collected;
    return true;
}

// ---- the list tables ---------------------------------------------------------------------

bool dbadbs_t::inspectbasket(file_t const & file, strstr_t const & names, rvalue_t const & key, bool & found) {
    csect_t const hold(lockname(file, names), true);
    if (!hold) return false;
    table_p table;
    if (!getutable(file, names, table)) return false;
    rvalue_t const k = plainkey(key);
    if (k.isnone()) return false;
    found = table->findkey(k);
    return true;
}

bool dbadbs_t::updatebasket(file_t const & file, strstr_t const & names, variant_t const & pairs, bool clear) {
    if (pairs.isempty()) return true;
    csect_t const hold(lockname(file, names), true);
    if (!hold) return false;
    table_p table;
    if (!getutable(file, names, table)) return false;
    if (clear && !table->removeall()) return false;
    // Every insert is checked: a list that could not take a pair is not
    // reported as replaced.
    bool ok = true;
    for (std::uint32_t i = 0; i + 1 < pairs.getcount(); i += 2) {
        union_t const key = pairs[i];
        union_t const value = pairs[i + 1];
        if (!key.hasdata() || !value.hasdata()) continue;
        try {
            if (!table->insert(key.getvalue(), value.getvalue(), true)) ok = false;
        } catch (kvn::error_t const &) {
            ok = false;
        }
    }
    return table->docommit() && ok;
}

// ---- status and exchange ---------------------------------------------------------------------

bool dbadbs_t::status(strstr_t const & owner, rvalue_t const & key, bool & nis, bool & dnc) {
    string_t const list = listname(owner.getvalue());
    if (dnc) {
        if (owner.getname().isempty()) {
            dnc = false;
        } else {
            path_t folder;
            bool found = false;
            if (!getdncpath(owner.getname(), list, folder) ||
                !inspectbasket(file_t(folder, s8("dnc.db")), dncnames(), key, found))
                return false;
            dnc = found;
        }
    }
    if (nis) {
        path_t folder;
        bool found = false;
        if (!getnispath(folder) || !inspectbasket(file_t(folder, s8("nis.db")), nisnames(), key, found)) return false;
        nis = found;
    }
    return true;
}

bool dbadbs_t::synch(std::uint32_t role, strstr_t const & who, strid_t const & step, variant_t & nis, variant_t & dnc) {
    string_t const list = listname(step.getname());
    std::uint32_t const n = step.getid();
    if (n > 1) return false;
    if (isnormuser(role)) return n == 0 && synchuser(who, list, nis, dnc);
    if (isgrpadmin(role)) return n == 0 ? synchga0(who, list, nis, dnc) : synchga1(who, list);
    if (issysadmin(role)) return n == 0 ? synchsa0(who, list, nis, dnc) : synchsa1();
    return false;
}

bool dbadbs_t::getuserdncpath(strstr_t const & who, string_t const & list, path_t & path) {
    if (!who.getvalue().isempty()) return getdncpath(who.getvalue(), list, path);
    // With no group, the do-not-call additions are the user's own list.
    path_t p;
    if (!isconfinedfield(list) || !getenvipath(p) || !p.appendconfined(s8("usr")) || !p.appendconfined(who.getname()) ||
        !p.appendconfined(list) || !p.appendconfined(s8("dnc")))
        return false;
    path = p;
    return true;
}

bool dbadbs_t::saveadditions(path_t const & folder, string_t const & user, variant_t & list) {
    if (list.isempty()) return true;
    bool const saved = adddata(userfile(folder, user), list);
    list = saved ? variant_t() : failedlist();
    return saved;
}

void dbadbs_t::savenisadditions(strstr_t const & who, variant_t & nis) {
    if (nis.isempty()) return;
    path_t folder;
    if (getnispath(folder))
        saveadditions(folder, who.getname(), nis);
    else
        nis = failedlist();
}

void dbadbs_t::savedncadditions(strstr_t const & who, string_t const & list, variant_t & dnc) {
    if (dnc.isempty()) return;
    path_t folder;
    if (getuserdncpath(who, list, folder))
        saveadditions(folder, who.getname(), dnc);
    else
        dnc = failedlist();
}

bool dbadbs_t::collectbasket(path_t const & folder, string_t const & basket, strstr_t const & names,
                             string_t const & pending, variant_t & list) {
    if (!updatebasket(file_t(folder, basket), names, list, true)) return false;
    path_t users = folder;
    users.appendconfined(s8("users"));
    variant_t collected;
    list = makedata(file_t(folder, pending), users, collected) ? collected : failedlist();
    return true;
}

bool dbadbs_t::isconfineduser(string_t const & user) { return !user.isempty() && isconfinedfield(user); }

bool dbadbs_t::synchuser(strstr_t const & who, string_t const & list, variant_t & nis, variant_t & dnc) {
    if (!isconfineduser(who.getname())) return false;
    savenisadditions(who, nis);
    savedncadditions(who, list, dnc);
    return true;
}

bool dbadbs_t::synchga0(strstr_t const & who, string_t const & list, variant_t & nis, variant_t & dnc) {
    if (!isconfineduser(who.getname()) || who.getvalue().isempty()) return false;
    path_t group;
    if (!getdncpath(who.getvalue(), list, group)) return false;
    savenisadditions(who, nis);
    return collectbasket(group, s8("dnc.db"), dncnames(), s8("dncpend.dat"), dnc);
}

bool dbadbs_t::synchga1(strstr_t const & who, string_t const & list) {
    path_t group;
    if (who.getvalue().isempty() || !getdncpath(who.getvalue(), list, group)) return false;
    return removefile(file_t(group, s8("dncpend.dat")));
}

bool dbadbs_t::synchsa0(strstr_t const & who, string_t const & list, variant_t & nis, variant_t & dnc) {
    if (!isconfineduser(who.getname())) return false;
    path_t sys;
    if (!getnispath(sys)) return false;
    savedncadditions(who, list, dnc);
    return collectbasket(sys, s8("nis.db"), nisnames(), s8("nispend.dat"), nis);
}

bool dbadbs_t::synchsa1() {
    path_t sys;
    if (!getnispath(sys)) return false;
    return removefile(file_t(sys, s8("nispend.dat")));
}
