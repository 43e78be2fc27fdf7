// workspace_t and dbase_t: the database file and the layer of a database
// through which everything it stores passes.
//
// A workspace is a cell-heap file whose roots hold a check constant that
// marks an initialised workspace, the number of databases, the next id never
// handed out, the list of released ids, a format id for the caller, and for
// every database id (10 to 8157) the location of that database's auth
// record. Everything else in the file is stored in cells of the same heap.
//
// A database reads and writes every packet of its tables through the stream
// cipher keyed by its own key, each packet on its own from the key's initial
// state, so one file can hold databases under different keys and any packet
// can be read alone. The cipher keeps casual readers out and nothing more:
// nothing checks that a packet is whole or that the key is right, and the
// keys are settings of the callers, never of this layer.
//
// Neither takes locks: one workspace with its databases is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include <unordered_set>

#include "adt/containers/adtcip.h"
#include "adt/files/adtcel.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtstr.h"
#include "pod/podtbl.h"

namespace kvn {

class path_t;

class KVN_API workspace_t : public cellar_t {
    KVN_IDENTITY(tid_workspace)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared unbound workspace.
    static workspace_t const & sample();
    // The underlying files.
    static bias_t compare(workspace_t const & a, workspace_t const & b) { return a.comparewith(b); }

    // The roots and their roles.
    static constexpr std::uint32_t root_magic = 0;
    static constexpr std::uint32_t root_count = 1;
    static constexpr std::uint32_t root_next = 2;
    static constexpr std::uint32_t root_released = 3;
    static constexpr std::uint32_t root_format = 4;
    // Database ids are the numbers of the roots from 10 to 8157.
    static constexpr std::uint32_t zdbaseid = 10;
    static constexpr std::uint32_t enddbaseid = cellarhdr_t::nroots;
    static constexpr std::uint32_t capacity = enddbaseid - zdbaseid;
    // The check constant of every workspace and every auth record.
    static constexpr ucard_t magic = 0x6B766E2D776B7370ull;
    // What createdbaseid answers when it cannot give an id.
    static constexpr std::uint32_t noid = 0xFFFFFFFFu;

    // ---- construction ----
    // Unbound.
    workspace_t();
    // Bound to the file; options go to the cell-heap file unchanged.
    workspace_t(diskfs_t const & filesys, file_t const & file, std::uint32_t options);
    // The file named in the folder, on the folder's file system.
    workspace_t(path_t const & folder, string_t const & filename, std::uint32_t options);
    // Bound to the same file with the same options, but not opened: one
    // object keeps an open file, so no two ever write its metadata. Objects
    // that share an open workspace share one object through an aliased
    // workspace_p.
    workspace_t(workspace_t const & other);
    // Closes this workspace's file first when it is another.
    workspace_t & operator=(workspace_t const & other);
    // Closes the file when it is open.
    ~workspace_t() override;

    // ---- opening (each leaves the file open after a false) ----
    // Opens the cell-heap file; true whether or not it holds the check
    // constant (the database open checks it).
    bool open(bool writable, std::uint32_t share);
    // Opens the file, creating it when missing; fresh is set when root 0
    // does not hold the check constant (untouched on false). A caller that
    // only wanted an existing workspace closes it with closetrash.
    bool createopen(bool writable, std::uint32_t share, bool & fresh);
    // Opens the file for one database: true only when it holds the check
    // constant, a database count other than 0 and id is valid.
    bool opendbaseid(std::uint32_t id, bool writable, std::uint32_t share);

    // ---- roots ----
    static constexpr ucard_t getmagic() noexcept { return magic; }
    static constexpr std::uint32_t getzdbaseid() noexcept { return zdbaseid; }
    // The check constant is in root 0.
    bool isinitialised() const;
    // Root 1 while open, 0 when closed.
    std::uint32_t getndbases() const;
    // Root 4 while open, 0 when closed; never interpreted here.
    ucard_t getformatid() const;
    bool setformatid(ucard_t const & value) { return setroot(root_format, value); }
    // The auth record's location of a database id (err_index unless valid).
    ucard_t getlocation(std::uint32_t id) const;
    bool setlocation(std::uint32_t id, ucard_t const & location);
    // From 10 and below the next id (and the last root); a released id below
    // the next id counts as valid.
    bool isvalid(std::uint32_t id) const;
    void chkisvalid(std::uint32_t id) const;  // err_index

    // ---- cells ----
    // As the cell-heap file's, each remembering the cells it hands out
    // until the next commit: those no committed state holds, which may be
    // written in place.
    ucard_t allocate(std::uint32_t size);
    ucard_t minallocate() { return allocate(getcellsz()); }
    ucard_t uallocate(std::uint32_t count, std::uint32_t size);
    ucard_t pallocate(std::uint32_t size, bool whole);
    ucard_t clonecate(ucard_t const & spot);
    bool reallocate(ucard_t & spot, std::uint32_t size, bool move);
    bool deallocate(ucard_t & spot);
    void deallocateall(bool trim);
    // The cell was handed out since this object's last commit, flush,
    // close or clean: no committed state holds it.
    bool isfresh(ucard_t const & spot) const { return fresh_.count(spot) != 0; }

    // ---- committing: through this class, never the cell-heap file's own,
    // so that the cells written since are known to be committed ----
    bool commit();
    bool flush();
    bool close();
    bool closetrash();
    bool clean();

    // ---- database ids ----
    // A new id: the released id given back last, else the next id never
    // handed out; the first makes a fresh workspace initialised. All ones,
    // nothing changed, when the file is not open for writing, every id is
    // in use or the roots of the ids do not hold together.
    std::uint32_t createdbaseid();
    // Gives an id back and sets it to 0: the highest id lowers the next id,
    // any other joins the released list. err_index for an id that is not
    // valid, err_state for one already released.
    void releasedbaseid(std::uint32_t & id);

private:
    std::uint32_t lowroot(std::uint32_t i) const { return std::uint32_t(getroot(i)); }
    void setlowroot(std::uint32_t i, std::uint32_t value) { setroot(i, ucard_t(value)); }
    // Binds this object to the file of other's terminal.
    void bindas(workspace_t const & other);
    // The released list walked from its head: false when it leaves the ids
    // below the next id, names one twice or disagrees with the count.
    bool releasedok() const;
    bool isreleased(std::uint32_t id) const;
    ucard_t remember(ucard_t const & spot);

    std::unordered_set<ucard_t> fresh_;
};

// The packet layer of one database in a workspace. A database is also the
// table that catalogues its tables; its name is that table's.
class KVN_API dbase_t : public table_t {
    KVN_IDENTITY(tid_dbase)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static dbase_t const & sample();
    // One without a workspace first; then the workspaces; then the ids.
    static bias_t compare(dbase_t const & a, dbase_t const & b) { return a.comparewith(b); }
    bias_t comparewith(dbase_t const & other) const;

    // ---- construction ----
    // No workspace, no key: packets pass unchanged.
    dbase_t();
    // The id, the cipher and the workspace (shared, not copied).
    dbase_t(dbase_t const & other) = default;
    dbase_t & operator=(dbase_t const & other) = default;
    // In a workspace object that others may share, keyed by key.
    dbase_t(workspace_p const & workspace, string_t const & name, string_t const & key);
    // On a new workspace object for the file in the folder.
    dbase_t(path_t const & folder, string_t const & filename, string_t const & name, string_t const & key);
    ~dbase_t() override;

    // The database's id in its workspace; 0 while it has none.
    std::uint32_t getdbaseid() const noexcept { return id_; }

    // ---- key and workspace ----
    string_t getcryptokey() const { return cipher_.getseed(); }
    // Re-keys the cipher; err_inuse while the database (its catalogue) is
    // open.
    void setcryptokey(string_t const & key);
    // Through the handle: a nil handle raises as every handle does. The
    // workspace is one object however many databases share it, so it is
    // reached in place and never copied on write.
    workspace_t const & getwksp() const { return wksp_.getobj(); }
    workspace_t & getwkspref() { return const_cast<workspace_t &>(wksp_.getobj()); }
    workspace_p const & getwksphdl() const noexcept { return wksp_; }
    void setwksp(workspace_p const & workspace) { wksp_ = workspace; }
    // A workspace handle, and for writing a workspace open for writing.
    bool hasworkspace(bool forwriting) const;
    // Table headers, version tables and nodes are packed in the output
    // order and read in the input order (the order the file declares).
    byteorder_t getinputbo() const { return getwksp().getinputbo(); }
    static constexpr byteorder_t getoutputbo() noexcept { return cellar_t::getoutputbo(); }
    std::uint32_t getsizeof(ucard_t const & location) const { return getwksp().getsizeof(location); }
    std::uint32_t getsharemode() const { return getwksp().getsharemode(); }

    // ---- cells of the workspace ----
    ucard_t minallocate() { return getwkspref().minallocate(); }
    ucard_t allocate(std::uint32_t size) { return getwkspref().allocate(size); }
    bool deallocate(ucard_t & location) { return getwkspref().deallocate(location); }
    ucard_t clonecate(ucard_t const & location) { return getwkspref().clonecate(location); }
    bool reallocate(ucard_t & location, std::uint32_t size, bool move) {
        return getwkspref().reallocate(location, size, move);
    }

    // ---- packets: the only way the database's tables reach the file ----
    // Reads length bytes (at most to the cell's end) and deciphers them;
    // length becomes the count read and the packet holds exactly those
    // bytes, in its own byte order. False, the packet untouched, without a
    // workspace or when the cell cannot be read.
    bool readpacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & length);
    // Enciphers the packet in place, writes length bytes of it (at most to
    // the cell's end; length becomes the count written) and empties the
    // packet whatever the outcome; the answer is the write's.
    bool writepacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & length);

    // A database is stored only through its own packets.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The open and create operations give the id; close and purge take it.
    void setdbaseid(std::uint32_t id) noexcept { id_ = id; }

private:
    std::uint32_t id_;
    cipher_t cipher_;
    workspace_p wksp_;
};

}  // namespace kvn
