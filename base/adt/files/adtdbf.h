// dbfile_t, the hashed constant-database file: a write-once file of keyed
// records, written in one go through a new file beside the old one that
// replaces it only when whole, and afterwards only read, through a read-only mapping of the whole file, with one hash-table
// probe per lookup. Sixteen tables keep sixteen separate key spaces in one
// file; a value is a byte buffer (a data record) or a 64-bit number (a link).
//
// The file, every number big-endian: the version word 1; the start offsets
// of the 4096 slot tables (table x 256 + hash & 255) and the end of the last
// one, 8 bytes each; the slot tables, 12-byte slots {hash, record offset}
// sorted by hash and then offset, an empty table holding one placeholder
// slot {0, 0}; then the records {key length, key, value length, value}.
#pragma once

#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/files/adtshm.h"
#include "adt/files/adtstm.h"
#include "adt/types/adtbuf.h"

namespace kvn {

class KVN_API dbfile_t : public filemem_t {
    KVN_IDENTITY(tid_dbfile)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static dbfile_t const & sample();

    static constexpr std::uint32_t version = 1;
    static constexpr std::uint32_t tablecount = 16;
    static constexpr std::uint32_t bucketcount = 256;
    static constexpr std::uint32_t blockcount = tablecount * bucketcount;
    static constexpr std::uint32_t slotsize = 12;
    // The chunk in which the records are copied behind the tables.
    static constexpr std::uint32_t copychunk = 65536;

    dbfile_t();
    explicit dbfile_t(file_t const & file);
    // The file entry. A copy of a read-open file maps the file for itself,
    // so each object unmaps its own view once; a copy of a write-open file
    // starts closed, since two writers of one temporary file would
    // interleave their records.
    dbfile_t(dbfile_t const & other);
    dbfile_t & operator=(dbfile_t const & other);
    // Finishes an open write or closes a read.
    ~dbfile_t() override;

    bias_t comparewith(dbfile_t const & other) const { return filemem_t::comparewith(other); }
    static bias_t compare(dbfile_t const & a, dbfile_t const & b) { return a.comparewith(b); }
    bool operator==(dbfile_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(dbfile_t const & o) const { return !comparewith(o).eq(); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // ---- layout ----
    // 5381, then from the key's last byte to its first h = (h x 33) xor byte,
    // in 32-bit arithmetic.
    static std::uint32_t calchash(void const * key, std::uint32_t n) noexcept;
    static std::uint32_t calchash(buffer_t const & key) noexcept;
    static constexpr std::uint32_t gethdrsize() noexcept { return blockcount * 8 + 12; }
    static constexpr std::uint32_t getblkno(std::uint32_t table, std::uint32_t hash) noexcept {
        return table * bucketcount + (hash & 0xFF);
    }
    // Where the start offset of slot table blkno is kept in the header.
    static constexpr std::uint32_t getblkoffset(std::uint32_t blkno) noexcept { return 4 + 8 * blkno; }

    // ---- state ----
    // Raises err_active while the mapping is open.
    void setfile(file_t const & file);
    bool isreadopen() const noexcept { return view_ != nullptr; }
    bool iswriteopen() const { return target_.isopened(); }
    bool isclosed() const { return !isreadopen() && !iswriteopen(); }
    void chkisclosed() const;     // err_active while mapped
    void chkisreadopen() const;   // err_notopen
    void chkiswriteopen() const;  // err_notopen

    // ---- writing ----
    // False while read-open; true at once when write-open. Locks an
    // existing target exclusively (another writer of it is refused) and
    // makes two new files in its folder, private to the user: one for the
    // records and the new file itself. False when any of that cannot be done.
    bool writeopen();
    // Adds a data record to the table (below 16); where receives its offset
    // from the start of the records. False when not write-open, the table
    // is out of range or the record could not be written; a failed write
    // also makes writeclose fail.
    bool insertd(std::uint32_t table, buffer_t const & key, buffer_t const & value);
    bool insertd(std::uint32_t table, buffer_t const & key, buffer_t const & value, ucard_t & where);
    // The same for a link record, whose value is the 8-byte number.
    bool insertl(std::uint32_t table, buffer_t const & key, ucard_t const & link);
    bool insertl(std::uint32_t table, buffer_t const & key, ucard_t const & link, ucard_t & where);
    // True when not write-open. Writes the header, the slot tables and the
    // records (nothing without records) to the new file, syncs it and
    // renames it over the target, then syncs the folder; the new file takes
    // the target's permission bits. The records' file is deleted and the
    // lock let go in every case. False when any write, sync or the rename
    // failed (here or in an insert): the new file is then deleted and the
    // target left as it was. False too when only the folder sync failed
    // after the rename, the target then holding the new file.
    bool writeclose();

    // ---- reading ----
    // True at once when read-open; false while write-open, or when the file
    // cannot be mapped, is shorter than the header or has another version.
    bool readopen();
    // Unmaps and closes; true.
    bool readclose() noexcept;
    // Looks the key up in the table: true with the record cursor {value
    // offset; key length, value length} of the first record inserted with
    // that key. cursor is nil on a miss. Raises err_range when the slot
    // table the key falls in is damaged.
    bool find(std::uint32_t table, buffer_t const & key, pospos_t & cursor) const;
    // The record cursor of the record at where (as the inserts gave it); nil
    // when not read-open or when no whole record lies there.
    pospos_t findcursor(ucard_t const & where) const;
    // The value, the key, or both, of a record cursor; false when not
    // read-open or the cursor does not lie inside the file.
    bool fetchd(pospos_t const & cursor, buffer_t & value) const;
    bool fetchk(pospos_t const & cursor, buffer_t & key) const;
    bool fetchk(pospos_t const & cursor, buffer_t & key, buffer_t & value) const;
    // The link of a record whose value is 8 bytes.
    bool fetchl(pospos_t const & cursor, ucard_t & link) const;

    // ---- walking the keys of one table ----
    // Walk cursors {table, last slot index; bucket, slot index}. The walk
    // goes through the buckets in order and through each bucket's slots,
    // passing over the placeholder of an empty slot table; key receives
    // the key of the slot landed on. A nil cursor (and false) past either
    // end, for a table not below 16, when not read-open, or when the walk
    // meets a slot table or record that does not lie inside the file.
    pospos_t keyfirst(std::uint32_t table, buffer_t & key) const;
    pospos_t keylast(std::uint32_t table, buffer_t & key) const;
    bool keynext(pospos_t & cursor, buffer_t & key) const;
    bool keyprev(pospos_t & cursor, buffer_t & key) const;

private:
    struct slot_t {
        ucard_t offset;
        std::uint32_t hash;
    };
    // The bounds of a slot table as the header gives them, checked against
    // the file; false when they do not lie inside it.
    bool getbounds(std::uint32_t blkno, ucard_t & start, ucard_t & end) const;
    ucard_t getrecstart() const;
    // The lengths of the record at the absolute offset; false unless the
    // whole record lies inside the file.
    bool readrecord(ucard_t offset, std::uint32_t & keylen, std::uint32_t & vallen) const;
    bool insert(std::uint32_t table, buffer_t const & key, buffer_t const & value, ucard_t & where);
    bool writetables();
    bool copyrecords();
    // The walk's step to slot s (all ones: the last) of bucket b: true with
    // the cursor and key when a record is there; skip when it is a
    // placeholder.
    bool land(std::uint32_t table, std::uint32_t bucket, std::uint32_t slot, pospos_t & cursor, buffer_t & key,
              bool & skip) const;
    bool walk(pospos_t & cursor, buffer_t & key, bool forward) const;
    bool checkcursor(pospos_t const & cursor, ucard_t & valoff, std::uint32_t & keylen, std::uint32_t & vallen) const;

    unsigned char const * view_;
    ucard_t offset_;
    bool failed_;
    streak_t temp_;
    // The new file, and its name.
    streak_t target_;
    file_t fresh_;
    // The old target, held open with an exclusive lock while writing.
    streak_t lock_;
    std::vector<std::vector<slot_t>> slots_;
};

}  // namespace kvn
