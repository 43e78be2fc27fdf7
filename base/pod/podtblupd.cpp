// The writing side of the table: inserts and removes with their descents,
// changes in place, bulk loads, copies and clones of whole tables, and the
// update model on versions (begin, commit, cancel). The statistics of the
// current version follow every change, counted from what the nodes
// actually hold.
#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

namespace kvn {

// ---- inserting --------------------------------------------------------------------------------

bool table_t::insertany(rvalue_t const & key, rvalue_t const * data, bool replace) {
    // A null data pointer means a key without a value; insert and insertkey differ only in that.
    if (!isopened() || !acceptkey(key) || (data != nullptr && !acceptdata(*data))) return false;
    initassign();
    pos_t pos;
    if (!preinsert(pos)) return false;
    searchctx_t ctx{};
    // A root that is a leaf gives depth 1. insertwalk is handed ctx on each step down, and the
    // same ctx later serves fixseparator.
    ctx.depth = 1;
    std::uint32_t const bound = levelbound();
    tblnode_t * leaf = nullptr;
    for (std::uint32_t steps = 0;; ++steps) {
        initassign();
        tblnode_t & node = loadnode(pos);
        if (node.isleaf()) {
            leaf = &node;
            break;
        }
        if (steps >= bound) KVN_RAISE(err_range);
        pos = insertwalk(node, key, ctx);
        if (pos.isnil()) return false;
    }
    tableinfo_t & info = getinforef();
    info.depth = ctx.depth;
    if (ctx.depth > info.maxdepth) info.maxdepth = ctx.depth;
    // Stands before the search in the leaf because the depth statistics have already been written,
    // so the returns below leave the table marked even when nothing is stored.
    markchanged();

    std::uint32_t i = 0;
    std::uint32_t place = 0;
    // In an empty leaf there is nothing to search, and place stays 0.
    if (!leaf->isempty()) {
        bias_t const b = leaf->bsearch(getsortorder(), key, i);
        if (b.nd()) return false;
        if (b.eq()) {
            if (data != nullptr) {
                std::uint32_t const before = leaf->getndata(i);
                if (!leaf->insertdata(i, *data, getseqorder(), replace)) return false;
                info.changes += 1;
                // Counts the leaf before and after and adds the difference: a key that goes from 2
                // values to 3 adds 1, one that stays at 2 adds nothing.
                info.values += leaf->getndata(i) - before;
                return true;
            }
            // With replace and no data the key stays and its values go. Without replace an
            // existing key is already what was asked for, so the result is true and nothing is
            // counted.
            if (replace) {
                std::uint32_t n = 0;
                if (!leaf->purgedata(i, n)) return false;
                info.values -= n;
                if (n != 0) info.changes += 1;
            }
            return true;
        }
        // Either side of the gap gives the same place. For 25 among 10, 20, 30, stopping at 20
        // (index 1, gt) and at 30 (index 2, lt) both give 2.
        place = b.gt() ? i + 1 : i;
    }
    if (data != nullptr)
        leaf->insertat(place, key, *data);
    else
        leaf->insertat(place, key);
    info.keysin += 1;
    if (data != nullptr) info.values += 1;
    // A new first entry changes the lowest key of the leaf, so the separator above must follow, or
    // later descents would be led by the old key.
    if (place == 0) fixseparator(ctx, *leaf);
    return true;
}

bool table_t::insert(rvalue_t const & key, rvalue_t const & data, bool replace) {
    return insertany(key, &data, replace);
}

bool table_t::insertkey(rvalue_t const & key, bool replace) { return insertany(key, nullptr, replace); }

// ---- removing -------------------------------------------------------------------------------------

bool table_t::removeany(rvalue_t const & key, removal_t what) {
    // Tests the root for emptiness before the descent, so removewalk is not started on a tree with
    // nothing to remove.
    if (!isopened() || rootnode().isempty() || !acceptkey(key)) return false;
    initassign();
    pos_t pos = rootnode().getvnode();
    searchctx_t ctx{};
    ctx.depth = 1;
    std::uint32_t const bound = levelbound();
    tblnode_t * leaf = nullptr;
    for (std::uint32_t steps = 0;; ++steps) {
        initassign();
        tblnode_t & node = loadnode(pos);
        if (node.isleaf()) {
            leaf = &node;
            break;
        }
        // A collapse of the root goes on from the root, a level less.
        if (steps >= bound + 1) KVN_RAISE(err_range);
        pos = removewalk(node, key, ctx);
        if (pos.isnil()) return false;
    }
    // removewalk can collapse the root on the way down, so the table is marked before it is known
    // whether the key exists.
    markchanged();
    std::uint32_t i = 0;
    bias_t const b = leaf->bsearch(getsortorder(), key, i);
    if (!b.eq()) return false;
    tableinfo_t & info = getinforef();
    std::uint32_t n = 0;
    bool keygone = true;
    // Takes the key with all its values, and n receives how many there were.
    if (what == removal_t::key) {
        leaf->release(i, n);
    } else {
        leaf->release(i, what == removal_t::first, keygone, n);
        // When the key survives, exactly one value has gone. When it does not, the number reported
        // by release stands.
        if (!keygone) n = 1;
    }
    info.values -= n;
    if (keygone) {
        info.keysout += 1;
        // The entry after the removed one is now the first of the leaf, so the separator is
        // brought into line as after an insert at place 0.
        if (i == 0) fixseparator(ctx, *leaf);
    } else {
        info.changes += 1;
    }
    return true;
}

bool table_t::removekey(rvalue_t const & key) { return removeany(key, removal_t::key); }

bool table_t::removefirst(rvalue_t const & key) { return removeany(key, removal_t::first); }

bool table_t::removelast(rvalue_t const & key) { return removeany(key, removal_t::last); }

bool table_t::removeat(pospos_t & cursor, keyopt_t option) {
    pospos_t const at = cursor;
    // The caller's cursor is nil afterwards whatever the outcome; the removal works from the copy.
    cursor.nilify();
    tblnode_t * leaf = leafof(at);
    if (leaf == nullptr || !leaf->hascursor(at.getlo())) return false;
    union_t key;
    // When the removal would take the whole key, it goes through removekey, whose descent from the
    // root gathers the ctx for the separators. A cursor knows only its leaf and not the path above
    // it. removekey also does the counting, so this return passes over the statistics below.
    if (leaf->querypurge(at.getlo(), option, key)) return key.hasdata() && removekey(key.getvalue());
    bool changed = false, keyremoved = false, valueremoved = false;
    bool const ok = leaf->deletedata(at.getlo(), option, changed, keyremoved, valueremoved);
    // deletedata reports what it did in three flags, and each feeds its own counter. They are read
    // even when ok is false, so the statistics also follow a partial change.
    tableinfo_t & info = getinforef();
    if (changed) info.changes += 1;
    if (keyremoved) info.keysout += 1;
    if (valueremoved) info.values -= 1;
    if (changed || keyremoved || valueremoved) markchanged();
    return ok;
}

bool table_t::removeall() {
    if (!isopened()) return false;
    union_t key, data;
    // Starts again from the first tuple each time, because removing a key can rearrange the nodes
    // under a cursor. Each round takes a whole key, and a failed removal ends the loop, so it
    // cannot spin on one key.
    for (pospos_t c = movefirst(key, data); c.isnotnil(); c = movefirst(key, data))
        if (!removekey(key.getvalue())) return false;
    return true;
}

// ---- changes in place --------------------------------------------------------------------------

bool table_t::prune(rvalue_t const & key) {
    // Drops the values of a key and keeps the key itself, so values falls by n while keysin and
    // keysout stay.
    if (!isopened()) return false;
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (!b.eq()) return false;
    std::uint32_t n = 0;
    if (!leaf.purgedata(i, n)) return false;
    tableinfo_t & info = getinforef();
    info.changes += 1;
    info.values -= n;
    markchanged();
    return true;
}

bool table_t::update(rvalue_t const & key, rvalue_t const & data) {
    if (!isopened() || !acceptdata(data)) return false;
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    // A missing key is not inserted; that is left to insert.
    if (!b.eq()) return false;
    std::uint32_t n = 0;
    if (!leaf.updatedata(i, data, n)) return false;
    tableinfo_t & info = getinforef();
    info.changes += 1;
    // One value comes in for the n that updatedata reports, so with n = 1 the total stays the
    // same.
    info.values += 1 - n;
    markchanged();
    return true;
}

bool table_t::replace(pospos_t const & cursor, rvalue_t const & data) {
    if (!isopened() || !acceptdata(data)) return false;
    tblnode_t * leaf = leafof(cursor);
    if (leaf == nullptr || !leaf->hascursor(cursor.getlo())) return false;
    if (!leaf->replacedata(cursor.getlo(), data)) return false;
    // One value takes the place of one other, so only changes moves and the number of values
    // stays.
    getinforef().changes += 1;
    markchanged();
    return true;
}

// ---- bulk loading --------------------------------------------------------------------------------

bool table_t::upload(variant_t & items, bool replace) {
    // Reads items as key, data, key, data, and hands back in the same variant those that were not
    // stored.
    if (!isopened() || items.isempty()) return false;
    variant_t kept;
    std::uint32_t const n = items.getcount();
    for (std::uint32_t i = 0; i < n; i += 2) {
        union_t const key = items[i];
        // With an odd number of items the last key has no partner: of 5 items, index 4 is stored
        // as a key alone and items[5] is not read.
        bool const alone = i + 1 >= n;
        union_t const data = alone ? union_t() : items[i + 1];
        bool stored = false;
        if (key.hasdata())
            stored =
                data.hasdata() ? insert(key.getvalue(), data.getvalue(), replace) : insertkey(key.getvalue(), replace);
        if (stored) continue;
        kept.appenditem(key);
        if (!alone) kept.appenditem(data);
    }
    // The result is true even when pairs were refused, so a caller learns of them from what is
    // left in items.
    items = kept;
    return true;
}

bool table_t::upldata(rvalue_t const & key, variant_t & values, bool replace) {
    // The same scheme for a single key: each item is one value, an empty item asks for the key
    // alone, and the refused ones go back in values.
    if (!isopened() || values.isempty()) return false;
    variant_t kept;
    for (std::uint32_t i = 0; i < values.getcount(); ++i) {
        union_t const item = values[i];
        bool const stored = item.hasdata() ? insert(key, item.getvalue(), replace) : insertkey(key, replace);
        if (!stored) kept.appenditem(item);
    }
    values = kept;
    return true;
}

// ---- copies ----------------------------------------------------------------------------------------

bool table_t::copydata(table_t & source, bool replace) {
    union_t key, data;
    // movenext moves c in place, so its return value is not needed, and the nil cursor at the end
    // of the chain stops the loop. The versions read and written are those selected in each table
    // at the time of the call.
    for (pospos_t c = source.movefirst(key, data); c.isnotnil(); source.movenext(c, key, data)) {
        if (data.hasdata())
            insert(key.getvalue(), data.getvalue(), replace);
        else
            insertkey(key.getvalue(), replace);
    }
    return true;
}

bool table_t::copytable(table_t & source, bool replace) {
    // A table is not copied into itself, as the walk would then run over nodes that the inserts
    // change.
    if (!isopened() || !source.isopened() || comparewith(source).eq()) return false;
    std::uint32_t const sourcestart = source.getverno();
    std::uint32_t const start = getverno();
    std::uint32_t previous = start;
    bool copied = false;
    for (std::uint32_t v = 0; v < source.getverct(); ++v) {
        // Each new version is made from start and not from the one before, so the source versions
        // are laid separately over the same contents and do not pile up.
        std::uint32_t const made = createversion(start);
        if (made == noindex) break;
        if (selectversion(made) && source.selectversion(v) && copydata(source, replace)) {
            previous = made;
            copied = true;
            continue;
        }
        // Goes back to the last good version before the failed one is deleted, so the current
        // version is not deleted while selected. On success the table stays on the last copy.
        selectversion(previous);
        deleteversion(made);
        break;
    }
    // The loop moved the source from version to version, so the version its user had selected is
    // restored on success and failure alike.
    source.selectversion(sourcestart);
    return copied;
}

bool table_t::copycurrent(table_t & source, bool replace) {
    if (!isopened() || !source.isopened() || comparewith(source).eq()) return false;
    std::uint32_t const current = getverno();
    std::uint32_t const made = createversion(current);
    if (made == noindex) return false;
    // On success the new version stays selected; on failure the old one is selected again before
    // the new one goes.
    if (selectversion(made) && copydata(source, replace)) return true;
    selectversion(current);
    deleteversion(made);
    return false;
}

bool table_t::clonetable(table_t & source) {
    // The target must be closed, because the clone creates it here from the settings of the
    // source.
    if (!source.isopened() || isopened() || comparewith(source).eq()) return false;
    std::uint32_t const sourcestart = source.getverno();
    if (!source.selectversion(0) || !createtable(source.getcreateinfo(), tid_none, tid_none)) {
        source.selectversion(sourcestart);
        return false;
    }
    // Version 0 takes the ids of the source's, its root with them.
    tbldir_t const & first = source.getdir(0);
    curdir_->setverid(first.getverid(), first.getparent());
    // Read after setverid, since the root goes with the version id. The header and the root node
    // must then both carry this same position.
    pos_t const root = curdir_->getroot();
    hdr_.rootvn = root.getascard();
    getrootref().setvnode(root);
    markchanged();
    // Passed on as replace: only a source without duplicates may replace, as otherwise a later
    // value of a key could push out an earlier one.
    bool const unique = !source.hasdups();
    if (!copydata(source, unique)) {
        source.selectversion(sourcestart);
        // Without version 0 there is no clone, so the table just created is removed again. A later
        // version that fails only ends the loop, and the versions before it are kept.
        purgetable();
        return false;
    }
    for (std::uint32_t v = 1; v < source.getverct(); ++v) {
        std::uint32_t const before = hdr_.verno;
        if (!source.selectversion(v)) break;
        tbldir_t const & d = source.getdir(v);
        // Takes the id and parent from the source, where copytable makes fresh versions, so the
        // clone keeps the same tree of versions.
        std::uint32_t const made = allocversion(d.getverid(), d.getparent());
        if (selectversion(made) && copydata(source, unique)) continue;
        selectversion(before);
        deleteversion(made);
        break;
    }
    source.selectversion(sourcestart);
    // The clone carries ids given out by the source, so its sequence must not lag behind: 3 here
    // and 7 there gives 7.
    hdr_.verseq = std::max(hdr_.verseq, source.hdr_.verseq);
    return true;
}

bool table_t::clonecurrent(table_t & source) {
    if (!source.isopened() || isopened() || comparewith(source).eq()) return false;
    if (!createtable(source.getcreateinfo(), tid_none, tid_none)) return false;
    // Copies only the selected version of the source and, unlike clonetable, does not take over
    // its version ids.
    if (copydata(source, !source.hasdups())) return true;
    purgetable();
    return false;
}

// ---- the update model --------------------------------------------------------------------------

bool table_t::beginupdates() {
    if (!isopened()) return false;
    // Work goes on in a new version made from the current one, which remains as the state that
    // cancelupdates returns to. The new version is written at once through commitupdates.
    std::uint32_t const made = createversion(getverno());
    if (made == noindex || !selectversion(made)) return false;
    return commitupdates();
}

bool table_t::commitupdates() { return isopened() && writeall(true); }

bool table_t::cancelupdates() {
    if (!isopened()) return false;
    std::uint32_t const current = hdr_.verno;
    // The directory names its parent by id, and findverno turns that into a version number. A
    // version without a parent to return to cannot be cancelled.
    std::uint32_t const parent = findverno(curdir_->getparent());
    if (parent == noindex || parent == current) return false;
    // The changes go with the version: nothing of it is written first.
    cache_.discard(*curdir_);
    getrootref().makeclean();
    if (!selectversion(parent)) return false;
    // Deleted only once the parent is selected; if that selection fails, the version stays.
    return deleteversion(current);
}

}  // namespace kvn
