// console_t: a console device that owns a tree of items and delivers
// events to them. The items are values of one registered type (the
// text-mode interface keeps its views there); siblings are ordered, and that
// order is the z-order: the first child is the bottom-most, the last the
// topmost. An event goes first to the item its sink names; when that item
// does not take it, the event's method decides who else is offered it: the
// unicast item, the root, every item depth first or breadth first, or the
// items of the current multicast list. The handlers are virtual operations
// a derived console supplies.
#pragma once

#include <map>
#include <vector>

#include "adt/containers/adttre.h"
#include "adt/files/adtcon.h"

namespace kvn {

class KVN_API console_t : public conio_t {
    KVN_IDENTITY(tid_console)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static console_t const & sample();
    static bias_t compare(console_t const &, console_t const &) noexcept { return bias_t(); }

    // The codes of the library error a handler may raise: taken stops the
    // delivery with true, nottaken lets the offer go on to the next item.
    static constexpr std::uint32_t taken = 0x81000000u;
    static constexpr std::uint32_t nottaken = 0x81000001u;

    console_t();
    console_t(streak_p const & in, streak_p const & out);
    console_t(std::uint32_t rows, std::uint32_t columns, std::uint32_t size1, std::uint32_t size2, std::uint32_t access,
              std::uint32_t share, string_t const & title);
    console_t(console_t const & other);
    console_t & operator=(console_t const & other);
    ~console_t() override;

    bias_t comparewith(console_t const & other) const { return conio_t::comparewith(other); }

    // ---- tree inquiries ----
    bool hasitems() const noexcept { return !items_.isempty(); }
    bool hasnoitems() const noexcept { return items_.isempty(); }
    bool hasoneitem() const noexcept { return items_.countnodes() == 1; }
    bool hasitem(pos_t const & pos) const noexcept { return !pos.isnil() && items_.isallocd(pos); }
    bool haslist(pos_t const & pos) const noexcept;
    // a and b are siblings.
    bool haszorder(pos_t const & a, pos_t const & b) const noexcept { return items_.hassiblings(a, b); }
    bool isleaf(pos_t const & pos) const noexcept { return items_.isleaf(pos); }
    bool isroot(pos_t const & pos) const noexcept { return hasitem(pos) && items_.isroot(pos); }
    bool isintern(pos_t const & pos) const noexcept { return items_.isintern(pos); }
    // Last / first among its siblings.
    bool istopmost(pos_t const & pos) const noexcept { return items_.islast(pos); }
    bool isbotmost(pos_t const & pos) const noexcept { return items_.isdown(pos); }
    // The checks raise the tree's and the list store's errors.
    void chkhasitems() const { items_.chknotempty(); }
    void chkhasnoitems() const { items_.chkisempty(); }
    void chkhasitem(pos_t const & pos) const;
    void chkhaslist(pos_t const & pos) const;
    void chkhaszorder(pos_t const & a, pos_t const & b) const { items_.chkhassiblings(a, b); }
    void chkisleaf(pos_t const & pos) const { items_.chkisleaf(pos); }
    void chkisroot(pos_t const & pos) const { items_.chkisroot(pos); }
    void chkisnotleaf(pos_t const & pos) const { items_.chkisnotleaf(pos); }
    void chkisnotroot(pos_t const & pos) const { items_.chkisnotroot(pos); }
    void chkistopmost(pos_t const & pos) const { items_.chkislast(pos); }
    void chkisbotmost(pos_t const & pos) const { items_.chkisdown(pos); }

    // ---- counting and reading ----
    std::uint32_t countitems() const noexcept { return items_.countnodes(); }
    std::uint32_t countleaves() const { return items_.countleaves(); }
    std::uint32_t countleavesfrom(pos_t const & pos) const { return items_.countleaves(pos); }
    std::uint32_t countup(pos_t const & pos, std::uint32_t depth) const { return items_.countup(pos, depth); }
    std::uint32_t countdown(pos_t const & pos, std::uint32_t depth) const { return items_.countdown(pos, depth); }
    std::uint32_t countchildren(pos_t const & pos) const { return items_.countlevel(pos); }
    std::uint32_t getdepth() const { return items_.getdepth(); }
    std::uint32_t getdepthfrom(pos_t const & pos) const { return items_.getdepth(pos); }
    pos_t getroot() const noexcept { return items_.getroot(); }
    rvalue_t getitem(pos_t const & pos) const { return items_.getelt(pos, 0); }
    bool getitem(pos_t const & pos, lvalue_t const & out) const { return items_.getelt(pos, 0, out, false); }
    pos_t getnodeat(std::uint32_t n) const { return items_.getnodeat(n); }
    pos_t getnodeat(std::uint32_t n, pos_t const & from) const { return items_.getnodeat(n, from); }
    std::uint32_t getoffsetof(pos_t const & pos) const { return items_.getoffsetof(pos); }
    std::uint32_t getoffsetof(pos_t const & pos, pos_t const & from) const { return items_.getoffsetof(pos, from); }
    // Item n in breadth-first order from the root (or from); the lvalue
    // forms copy it out. err_position when there is no item n.
    rvalue_t getitemat(std::uint32_t n) const { return getitem(getnodeat(n)); }
    rvalue_t getitemat(std::uint32_t n, pos_t const & from) const { return getitem(getnodeat(n, from)); }
    bool getitemat(std::uint32_t n, lvalue_t const & out) const { return getitem(getnodeat(n), out); }
    bool getitemat(std::uint32_t n, pos_t const & from, lvalue_t const & out) const {
        return getitem(getnodeat(n, from), out);
    }
    // The positions below pos to depth, depth first or breadth first.
    std::vector<pos_t> getdescendants(pos_t const & pos, bool depthfirst, std::uint32_t depth) const;
    tree_t const & gettree() const noexcept { return items_; }

    // ---- walks, as the tree's: breadth first from the start, or depth
    // first with each item after its children and the start last; a depth
    // of all ones is no limit ----
    queue_t bfstart(pos_t const & pos) const { return items_.bfstart(pos); }
    pos_t bfnext(queue_t & q, std::uint32_t limit) const { return items_.bfnext(q, limit); }
    pos_t bfnext(queue_t & q, std::uint32_t & depth, std::uint32_t limit) const {
        return items_.bfnext(q, depth, limit);
    }
    stack_t dfstart(pos_t const & pos) const { return items_.dfstart(pos); }
    pos_t dfnext(stack_t & s, std::uint32_t limit) const { return items_.dfnext(s, limit); }
    pos_t dfnext(stack_t & s, std::uint32_t & depth, std::uint32_t limit) const {
        return items_.dfnext(s, depth, limit);
    }

    // ---- navigation: nil where there is none ----
    pos_t pickfirst() const noexcept { return items_.pickfirst(); }
    pos_t topmost() const { return items_.isempty() ? pos_t() : items_.downl(); }
    pos_t botmost() const { return items_.isempty() ? pos_t() : items_.down(); }
    pos_t parentof(pos_t const & pos) const { return items_.up(pos); }
    pos_t topmostof(pos_t const & pos) const { return items_.downl(pos); }
    pos_t botmostof(pos_t const & pos) const { return items_.down(pos); }
    pos_t ancestorof(pos_t const & pos) const { return items_.uptop(pos); }
    pos_t topsibof(pos_t const & pos) const { return items_.last(pos); }
    pos_t botsibof(pos_t const & pos) const { return items_.first(pos); }
    pos_t nextsibof(pos_t const & pos) const { return items_.next(pos); }
    pos_t prevsibof(pos_t const & pos) const { return items_.prev(pos); }

    // ---- changing the tree: items are copied in ----
    // The first call makes the tree for the item's type.
    pos_t addasroot(rvalue_t const & item);
    pos_t addnextsib(rvalue_t const & item, pos_t const & pos) { return items_.addvnext(item, pos, 0); }
    pos_t addprevsib(rvalue_t const & item, pos_t const & pos) { return items_.addvprev(item, pos, 0); }
    // The new item takes pos's place and pos becomes its child.
    pos_t addasparent(rvalue_t const & item, pos_t const & pos) { return items_.addvup(item, pos, 0); }
    pos_t addtopmost(rvalue_t const & item, pos_t const & parent) { return items_.addvdownl(item, parent, 0); }
    pos_t addbotmost(rvalue_t const & item, pos_t const & parent) { return items_.addvdown(item, parent, 0); }
    // The unicast item and the multicast lists lose what went with the
    // items.
    void removeall();
    void remove(pos_t & pos);
    void prune(pos_t const & pos);

    // ---- z-order ----
    void maketopmost(pos_t const & pos) { items_.setlast(pos); }
    void makebotmost(pos_t const & pos) { items_.setfirst(pos); }
    void movefwd(pos_t const & pos) { items_.setfwd(pos); }
    void moveback(pos_t const & pos) { items_.setbwd(pos); }
    // Right after / right before ref.
    void makenext(pos_t const & pos, pos_t const & ref) { items_.setnext(pos, ref); }
    void makeprev(pos_t const & pos, pos_t const & ref) { items_.setprev(pos, ref); }

    // ---- the unicast item and the multicast lists ----
    pos_t getuitem() const noexcept { return uitem_; }
    // The position must hold an item (err_position, uitem unchanged).
    void setuitem(pos_t const & pos);
    pos_t getmlist() const noexcept { return mlist_; }
    // The position must hold a list.
    void setmlist(pos_t const & pos);
    // A new empty list; its position.
    pos_t createlist();
    // A new list of the positions below start (to depth) in the order of
    // the depth-first walk; current when makecurrent.
    pos_t createlist(pos_t const & start, bool makecurrent, std::uint32_t depth);
    // Removes the current list; false when there is none.
    bool removelist();
    // Removes the list at pos (clearing mlist when it was the current one);
    // true when a list was removed. pos becomes nil.
    bool removelist(pos_t & pos);
    // Appends an item's position to the current list / to the list given.
    void enlist(pos_t const & pos);
    void enlist(pos_t const & pos, pos_t const & list);
    // Removes every occurrence of the position; false when it was not there.
    bool delist(pos_t const & pos);
    bool delist(pos_t const & pos, pos_t const & list);
    // The positions of the list at pos.
    std::vector<pos_t> const & getlist(pos_t const & pos) const;

    // ---- delivery ----
    // The sink first, then the event's method; err_range for a method that
    // is none of the five.
    bool dispatch(cinevent_t & event, union_t & result) override;
    virtual bool unicast(cinevent_t & event, union_t & result);
    virtual bool rootcast(cinevent_t & event, union_t & result);
    virtual bool deepcast(cinevent_t & event, union_t & result);
    virtual bool broadcast(cinevent_t & event, union_t & result);
    virtual bool multicast(cinevent_t & event, union_t & result);
    // True: the item refuses the event. Both answer false here.
    virtual bool handlediscard(pos_t const & item, cinevent_t & event, union_t & result);
    virtual bool handledispatch(pos_t const & item, cinevent_t & event, union_t & result);

protected:
    // The guarded offer to one item: no item, or one that refuses, answers
    // false; a handler's library error taken answers true and nottaken
    // false; anything else a handler throws passes on.
    bool safecallhandler(pos_t const & item, cinevent_t & event, union_t & result);

private:
    std::vector<pos_t> & listref(pos_t const & pos);
    // Drops positions that no longer hold items from uitem and the lists.
    void forgetgone();

    pos_t uitem_;
    pos_t mlist_;
    tree_t items_;
    // The list store: list number to item positions; list n is at position
    // (0, n).
    std::map<std::uint32_t, std::vector<pos_t>> lists_;
    std::uint32_t nextlist_ = 0;
};

}  // namespace kvn
