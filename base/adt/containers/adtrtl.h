// rootedlist_t: a list node store with one root, the part the binary tree
// and the general tree share. It holds the root and what needs only the
// store and the root: the tests and checks for an empty tree, dropping the
// store, freeing every node, exchanging node values, and the serialised
// form, the store followed by the root. Each tree adds its own links and
// reads the form back with its own consistency check.
//
// Copies share the store and the root; the first change divides them.
#pragma once

#include <cstdint>

#include "adt/containers/adtlst.h"
#include "adt/containers/adtsdl.h"

namespace kvn {

class KVN_API rootedlist_t : public list_t {
public:
    pos_t const & getroot() const noexcept { return root_; }
    std::uint32_t countnodes() const noexcept { return nallocnodes(); }
    bool isempty() const noexcept { return root_.isnil(); }
    // err_state (chkisempty) and err_empty (chknotempty) for an empty tree.
    void chkisempty() const;
    void chknotempty() const;

    // The store dropped, the root nil.
    void destroy() noexcept;
    // Frees every node of a non-empty tree; the store stays.
    void removeall();
    // Exchanges the values of the first and second allocated nodes in store
    // order, the third and fourth and so on; false for an empty tree.
    bool shuffle();

    // ---- serialised form: the store, then the root ----
    bool serialize(packetbuf_t & pb, bool append) const;

protected:
    rootedlist_t() noexcept = default;
    rootedlist_t(rootedlist_t const & other) noexcept = default;
    // Empty, with a store of grade values of t and dimen links per node.
    rootedlist_t(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent)
        : list_t(t, grade, dimen, extent) {}
    ~rootedlist_t() override;
    rootedlist_t & operator=(rootedlist_t const & other) noexcept = default;

    // Shares another tree's store and root.
    void assigntree(rootedlist_t const & other) noexcept {
        list_t::operator=(other);
        root_ = other.root_;
    }
    // A list of the tree's type, grade and extent with one node per node
    // next(cursor) answers, in walk order, every slot copied; empty without
    // a store.
    template <class Cursor, class Next>
    dlist_t copywalk(Cursor cursor, Next next) const {
        dlist_t out;
        if (!hasdata()) return out;
        out.create(gettypeid(), getgrade(), getextent(), false);
        std::uint32_t const grade = getgrade();
        for (pos_t n = next(cursor); n.isnotnil(); n = next(cursor)) {
            pos_t const copied = out.addtail();
            for (std::uint32_t slot = 0; slot < grade; ++slot) out.setelt(copied, getelt(n, slot), slot);
        }
        return out;
    }

    pos_t root_;
};

}  // namespace kvn
