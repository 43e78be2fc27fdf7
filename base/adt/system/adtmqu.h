// mqueue_t: the typed first-in-first-out queue through which threads hand
// work to each other. Producers append copies of values of the element
// type, consumers take them in order, and either side may wait, without a
// limit or for a period, for data or for room. Line devices, wave devices,
// network services and sessions carry their commands, events and requests
// in them; most hold variant_t values and have no name.
//
// Values of a plain type (numbers, characters, dates: nothing but their
// bytes) live in a ring of slots of the queue's own, one block that grows by
// doubling, so a producer and a consumer on two cores write and read
// neighbouring slots instead of handing list nodes to each other; values of
// other types live in the list the queue is. The list of a ring queue stays
// empty: countitems() counts either.
//
// The list and the limit change only under the queue's lock; the data and
// room conditions are cleared under it, set just after it is let go (so the
// thread a set wakes does not find the lock still held), and tested without
// it, so a thread woken for data or room takes the lock and tests again. After cancel() every
// wait, and every later operation that needs the lock, answers false at
// once. Every test and wait of the conditions needs the calling thread to
// run under a library thread object; elsewhere the operations answer false.
#pragma once

#include "adt/containers/adtsqd.h"
#include "adt/system/adtsyc.h"
#include "adt/types/adtstr.h"

namespace kvn {

class period_t;

class KVN_API mqueue_t : public queue_t {
    KVN_IDENTITY(tid_mqueue)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mqueue_t const & sample();

    // The limit of a new queue: none.
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

    // A queue with no element type: every push and pop fails.
    mqueue_t() noexcept;
    // A queue of elements of type elttype (a plain type in the ring, any
    // other one value per node, 25 nodes per page). Raises as the list store
    // does for a type it cannot hold.
    mqueue_t(typeid_t elttype, string_t const & name);
    // The elements (read under the other's lock), the limit, the name and
    // the conditions as they stand. The copy's lock is free (cancelled when
    // the other's is): a hold on the other belongs to a thread that never
    // gives the copy back.
    mqueue_t(mqueue_t const & other);
    // The same, keeping this queue's limit; the conditions follow the new
    // count. Threads must not wait on this queue meanwhile.
    mqueue_t & operator=(mqueue_t const & other);
    ~mqueue_t() override;

    // Appends a copy of value at the rear, waiting while the queue is full:
    // not at all with nowait, without a limit otherwise, or (the timed form)
    // until the period, counted from the call, has passed. False when the
    // wait fails or ends, the queue is cancelled, or the value cannot be
    // stored (another type, memory); the queue is then unchanged.
    bool enqueue(rvalue_t const & value, bool nowait);
    bool enqueue(rvalue_t const & value, period_t const & wait);
    // Moves the front element into dest, a live value of the element type,
    // waiting while the queue is empty as enqueue waits for room. A dest of
    // another type answers false and the element stays at the front.
    bool dequeue(lvalue_t const & dest, bool nowait);
    bool dequeue(lvalue_t const & dest, period_t const & wait);

    // Until the queue holds data / has room: with nowait only a test of the
    // moment, without a period no limit. False once cancelled.
    bool awaitdata(bool nowait) noexcept;
    bool awaitdata(period_t const & wait);
    bool awaitroom(bool nowait) noexcept;
    bool awaitroom(period_t const & wait);

    // Removes every element; false when the lock cannot be taken.
    bool drain() noexcept;
    // Cancels the room and data conditions and the lock: every waiter wakes
    // and answers false, and so does every later call. True.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return datacond_.iscancelled(); }

    // Sets the limit under the lock and brings the room condition in line
    // with it, so a raised limit lets waiting producers go on at once. False
    // when the lock cannot be taken.
    bool setlimit(std::uint32_t n) noexcept;
    std::uint32_t getlimit() const noexcept { return limit_; }
    // The number of elements, read under the lock; 0 when it cannot be
    // taken.
    std::uint32_t countitems() const noexcept;
    string_t getname() const { return name_; }

    // By name.
    bias_t comparewith(mqueue_t const & other) const noexcept { return name_.comparewith(other.name_); }
    static bias_t compare(mqueue_t const & a, mqueue_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(mqueue_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(mqueue_t const & o) const noexcept { return !comparewith(o).eq(); }

protected:
    // What one push or pop under the lock came to.
    enum class move_t : std::uint8_t { done, refused, failed };

    // One push / pop under the lock: refused when the queue is full / empty,
    // failed for any other reason (no lock, another type, memory), with the
    // queue unchanged.
    move_t pushdata(rvalue_t const & value);
    move_t popdata(lvalue_t const & dest);
    // Removes every element under the lock.
    bool popall() noexcept { return drain(); }
    // The count under the lock; false when it cannot be taken.
    bool countall(std::uint32_t & n) const noexcept;
    // Waits for the lock without a limit; false once it is cancelled.
    bool lockqueue() const noexcept { return lock_.awaitlock(); }
    bool unlockqueue() const noexcept { return lock_.unlock(); }
    // The conditions, for derived queues that watch them.
    cond_t & getdatacond() noexcept { return datacond_; }
    cond_t & getroomcond() noexcept { return roomcond_; }

private:
    // The room condition follows the count, and followcount both
    // conditions. REQUIRES: the lock held, or no other thread uses the
    // queue (construction, assignment).
    void setroom(std::uint32_t count) noexcept;
    void followcount(std::uint32_t count) noexcept;
    static void clear(cond_t & c) noexcept;
    // What the Debug build's asserts check of the conditions: the caller
    // holds the lock, and each holds one of its values.
    bool condsfollow() const noexcept;
    // The calling thread holds the lock.
    bool holdslock() const noexcept;
    // step() under the queue's lock; failed without the lock or on a raise.
    template <class Step>
    move_t underlock(Step && step);
    // move() after each wait for c until it is done (true) or failed
    // (false), or the wait ends (false); a refused move waits again.
    template <class Move>
    bool retrymove(cond_t & c, bool nowait, std::uint64_t until, Move && move);
    bool doenqueue(rvalue_t const & value, bool nowait, std::uint64_t nanos);
    bool dodequeue(lvalue_t const & dest, bool nowait, std::uint64_t nanos);
    static bool awaitcond(cond_t & c, bool nowait, std::uint64_t until);

    // The elements held, in the ring or in the list. REQUIRES (as for the
    // ring's members below): the lock held, or no other thread uses the
    // queue.
    std::uint32_t held() const noexcept { return eltsize_ != 0 ? ringcount_ : getcount(); }
    // A copy of the bytes at data at the rear, the ring grown first when it
    // is full; raises err_noroom when it cannot grow.
    void ringpush(void const * data);
    // The front element copied to to (nowhere when to is null) and removed.
    // REQUIRES: ringcount_ > 0.
    void ringpop(void * to) noexcept;
    // The queue and ring of the other copied under its lock (held when
    // locked): on a failure the lock is given back, and a queue being made
    // (fresh) frees its ring, before the failure goes on.
    void copyheld(mqueue_t const & other, bool locked, bool fresh);
    // The ring holds the other's elements in their order, from its slot 0.
    void ringcopy(mqueue_t const & other);
    void ringfree() noexcept;
    // The slot of the element i places behind the front.
    unsigned char * ringslot(std::uint32_t i) const noexcept {
        return ring_ + std::size_t((ringfront_ + i) & (ringslots_ - 1)) * eltsize_;
    }

    // The ring: eltsize_ bytes a slot (0 for a queue whose elements live in
    // the list), ringslots_ slots (0 or a power of two), ringcount_ of them
    // holding elements from ringfront_ on, wrapping at the end.
    unsigned char * ring_ = nullptr;
    std::uint32_t eltsize_ = 0;
    std::uint32_t ringslots_ = 0;
    std::uint32_t ringfront_ = 0;
    std::uint32_t ringcount_ = 0;
    cond_t datacond_;
    cond_t roomcond_;
    mutable mutex_t lock_;
    std::uint32_t limit_;
    string_t name_;
};

}  // namespace kvn
