// dir_t: a tree of folders, as discover builds it from a directory and its
// sub-directories. It is the general tree (tree_t) with grade folder_t
// values (slots) per node; the folders carry their own paths and names, and
// dir_t adds the way from the root to each of them (getnpath, getpnode,
// repath), counts of nodes, slots and listed entries, and searches by path,
// name or folder. Every other operation is the tree's. Like the tree, it
// gives the root no siblings; unlike it, it is not serialised.
#pragma once

#include "adt/containers/adttre.h"
#include "adt/files/adtfsy.h"

namespace kvn {

class KVN_API dir_t : public tree_t {
    KVN_IDENTITY(tid_dir)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static dir_t const & sample();
    // Trees of folders are not ordered: undetermined.
    static bias_t compare(dir_t const &, dir_t const &) noexcept { return bias_t(); }

    // What to count: one per node, the listed entries of each folder, the
    // slots of each node.
    static constexpr std::uint32_t cnt_nodes = 1;
    static constexpr std::uint32_t cnt_entries = 2;
    static constexpr std::uint32_t cnt_slots = 4;

    // Empty, without a store.
    dir_t() noexcept = default;
    // Shares the store and the root.
    dir_t(dir_t const &) = default;
    dir_t & operator=(dir_t const &) = default;
    // An empty tree of grade folders per node, perpage nodes per page.
    dir_t(std::uint32_t grade, std::uint32_t perpage);
    // The same with a root holding f in slot.
    dir_t(std::uint32_t grade, std::uint32_t perpage, folder_t const & f, std::uint32_t slot);
    // A copy of the subtree of d at pos, in a store of its own.
    dir_t(dir_t const & d, pos_t const & pos);
    ~dir_t() override;

    // A tree of folders, grade per node, perpage nodes per page.
    void create(std::uint32_t grade, std::uint32_t perpage) { tree_t::create(tid_folder, grade, perpage); }
    dir_t subtree(pos_t const & pos) const { return dir_t(*this, pos); }

    // The tree's up, down, next and prev: the neighbours of a node, nil
    // where there is none.
    pos_t getparent(pos_t const & pos) const { return up(pos); }
    pos_t getchild(pos_t const & pos) const { return down(pos); }
    pos_t getnext(pos_t const & pos) const { return next(pos); }
    pos_t getprev(pos_t const & pos) const { return prev(pos); }

    // The root from a folder (any former tree goes; a slot past the grade
    // raises err_index first), or a copy of the subtree of d at pos (d may
    // be this tree; of another grade, err_traits first). err_empty without
    // a store.
    pos_t newroot(folder_t const & f, std::uint32_t slot);
    pos_t newroot(dir_t const & d, pos_t const & pos);
    // A new node holding f in slot: above pos (a new parent in its place),
    // as its next or previous sibling, as its first or last child. A root
    // has no siblings (err_position). Each answers the new node.
    pos_t putfup(folder_t const & f, pos_t const & pos, std::uint32_t slot) { return addvup(rvalue_t(f), pos, slot); }
    pos_t putfnext(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
        return addvnext(rvalue_t(f), pos, slot);
    }
    pos_t putfprev(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
        return addvprev(rvalue_t(f), pos, slot);
    }
    pos_t putfdown(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
        return addvdown(rvalue_t(f), pos, slot);
    }
    pos_t putfdownl(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
        return addvdownl(rvalue_t(f), pos, slot);
    }
    // The same with a copy of the subtree of d at source (d of the same
    // grade, else err_traits), placed at target; answers the copy's top.
    // Above the root the copy becomes the root, the old root its first
    // child.
    pos_t putdup(dir_t const & d, pos_t const & source, pos_t const & target);
    pos_t putdnext(dir_t const & d, pos_t const & source, pos_t const & target);
    pos_t putdprev(dir_t const & d, pos_t const & source, pos_t const & target);
    pos_t putddown(dir_t const & d, pos_t const & source, pos_t const & target) { return addsdown(d, source, target); }
    pos_t putddownl(dir_t const & d, pos_t const & source, pos_t const & target) {
        return addsdownl(d, source, target);
    }

    folder_t const & getfolder(pos_t const & pos, std::uint32_t slot) const;
    folder_t & getfolderef(pos_t const & pos, std::uint32_t slot);
    // The folder of the node at index in breadth-first order below pos
    // (index 0 is pos itself); err_position past the last.
    folder_t const & getfolderat(std::uint32_t index, pos_t const & pos, std::uint32_t slot) const;
    folder_t & getfolderefat(std::uint32_t index, pos_t const & pos, std::uint32_t slot);
    void setfolder(pos_t const & pos, folder_t const & f, std::uint32_t slot);

    // Counts by the cnt_ flags: the tree (0 when empty) down to depth levels
    // below the root (0 the root alone); one node; a node and its siblings;
    // a node and its descendants down to depth levels; a node and at most
    // height of its ancestors.
    std::uint32_t count(std::uint32_t flags, std::uint32_t depth) const;
    std::uint32_t countent(pos_t const & pos, std::uint32_t flags) const;
    std::uint32_t countsib(pos_t const & pos, std::uint32_t flags) const;
    std::uint32_t countdesce(pos_t const & pos, std::uint32_t flags, std::uint32_t depth) const;
    std::uint32_t countances(pos_t const & pos, std::uint32_t flags, std::uint32_t height) const;

    // The way from stop (or the root) down to node, each element the name
    // of a folder in slot followed by the separator; from the root it
    // starts with a separator. The hive and separator of the folder at
    // node.
    path_t getnpath(pos_t const & stop, pos_t const & node, std::uint32_t slot) const;
    // The node that the path's elements name from start ("." and ".."
    // resolved): no element is start itself; the first must be start's
    // folder's name. Nil when an element is not found.
    pos_t getpnode(pos_t const & start, path_t const & path, std::uint32_t slot) const;
    // Gives the folder at pos the path and name of its way from the root,
    // and every descendant's folder its parent's full path.
    void repath(pos_t const & pos, std::uint32_t slot);
    // Breadth-first from pos: the first folder whose path, whose name, or
    // which (by canonical full name) equals the one given.
    bool findfolder(pos_t const & pos, path_t const & path, poslot_t & found) const;
    bool findfolder(pos_t const & pos, string_t const & name, poslot_t & found) const;
    bool findfolder(pos_t const & pos, folder_t const & f, poslot_t & found) const;

    // Not serialised: both write and read nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    void chkfolders() const { chkhastype(tid_folder); }
};

}  // namespace kvn
