// blob_t: the contents of a file or any byte stream kept in a table as
// numbered chunks. Each entry's key is the chunk's number (ucard_t) and its
// data the chunk's bytes (buffer_t); a load numbers the chunks from the
// blob's own counter, so the chunks in increasing key order give the bytes
// back in the order they were read. The depots keep files in blobs; the
// label holds the file's name.
//
// The counter, the status bits and the label are stored with the table's
// header, so they survive closing and opening again.
#pragma once

#include <cstdint>

#include "adt/types/adtbuf.h"
#include "adt/types/adtstr.h"
#include "pod/podtbl.h"

namespace kvn {

class file_t;
class program_t;
class stream_t;

class KVN_API blob_t : public table_t {
    KVN_IDENTITY(tid_blob)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static blob_t const & sample();
    static bias_t compare(blob_t const & a, blob_t const & b) { return a.comparewith(b); }
    bool operator==(blob_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(blob_t const & other) const { return !comparewith(other).eq(); }

    // The chunk size the zone depot loads files in.
    static constexpr std::uint32_t defaultchunk = 16384;
    static constexpr std::uint64_t nolimit = ~std::uint64_t(0);

    // ---- construction ----
    blob_t();
    blob_t(blob_t const & other);
    blob_t(blob_t const & other, bool autoclose, bool autopurge);
    blob_t & operator=(blob_t const & other);
    blob_t(string_t const & name, dbase_p const & db);
    blob_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
           string_t const & key);
    // Closes, or purges with autopurge, as the table does.
    ~blob_t() override;

    // The number of chunks.
    std::uint32_t getnsegments() const { return getkeycount(); }
    bool getstatus(std::uint32_t mask) const noexcept { return (status_ & mask) != 0; }
    void setstatus(std::uint32_t mask, bool on);
    string_t const & getlabel() const noexcept { return label_; }
    void setlabel(string_t const & text);

    // The counter, status and label after the table's header.
    bool packextra(packetbuf_t & packet, bool append) const override;
    bool unpackextra(packetbuf_t const & packet, std::uint32_t & pos) override;

    // ---- creating, opening, naming ----
    // Each create and clone closes the blob first; a create starts the
    // counter at 0, a clone takes the source's.
    bool create(tablecinfo_t const & cinfo);
    // The blob's database made first from dbinfo (createdbase).
    bool create(tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo);
    bool clonefrom(blob_t & other);
    bool clonecurrent(blob_t & other);
    // The counter is left as it is.
    bool copyfrom(blob_t & other, bool replace) { return copytable(other, replace); }
    bool copycurrent(blob_t & other, bool replace) { return table_t::copycurrent(other, replace); }
    bool open(tableoinfo_t const & oinfo) { return opentable(oinfo); }
    bool renameto(string_t const & name) { return renametable(name); }
    // False while open or when the name is refused.
    bool setnamedb(string_t const & name, dbase_p const & db);
    // temp closed (purged when it is a temporary one), then made a blob under a fresh temporary name
    // (gettempname) in this blob's database from this blob's create info,
    // set to purge itself when it goes. False, temp left closed, when any
    // step fails.
    bool gettemp(blob_t & temp);

    // ---- chunks: wrongtype (err_type) when a stored chunk is no
    // ucard_t key with buffer_t data ----
    bool insert(ucard_t const & key, buffer_t const & bytes, bool replace);
    bool preinsert(ucard_t const & key, bool replace);
    bool remove(ucard_t const & key);
    bool removefirst(ucard_t const & key);
    bool removelast(ucard_t const & key);
    bool replace(pospos_t const & at, buffer_t const & bytes);
    bool lookup(pospos_t const & at, ucard_t & key, buffer_t & bytes);
    pospos_t movefirst(ucard_t & key, buffer_t & bytes);
    pospos_t movelast(ucard_t & key, buffer_t & bytes);
    pospos_t movemin(ucard_t & key, buffer_t & bytes);
    pospos_t movemax(ucard_t & key, buffer_t & bytes);
    pospos_t movenext(pospos_t & at, ucard_t & key, buffer_t & bytes);
    pospos_t moveprev(pospos_t & at, ucard_t & key, buffer_t & bytes);
    pospos_t moveup(pospos_t & at, ucard_t & key, buffer_t & bytes);
    pospos_t movedown(pospos_t & at, ucard_t & key, buffer_t & bytes);
    // The first / last value under a key, the next / previous under the
    // same key: only the bytes are copied out.
    pospos_t findfirst(ucard_t const & key, buffer_t & bytes);
    pospos_t findlast(ucard_t const & key, buffer_t & bytes);
    pospos_t findnext(pospos_t & at, buffer_t & bytes);
    pospos_t findprev(pospos_t & at, buffer_t & bytes);
    // The n-th largest / smallest chunk (n from 1); nil for n 0 or past
    // the chunks.
    pospos_t movelargest(std::uint32_t n, ucard_t & key, buffer_t & bytes);
    pospos_t movesmallest(std::uint32_t n, ucard_t & key, buffer_t & bytes);
    // The chunk with the greatest key not above / least key not below key.
    pospos_t movemaxle(ucard_t const & key, ucard_t & found, buffer_t & bytes);
    pospos_t moveminge(ucard_t const & key, ucard_t & found, buffer_t & bytes);

    // ---- whole contents: the bytes moved, 0 when the blob or the stream
    // is not open for it ----
    // The chunks in increasing (descending: decreasing) key order; a
    // failed or short write ends it.
    std::uint64_t saveto(stream_t & to, bool descending);
    std::uint64_t saveto(file_t const & file, bool descending);
    // To the program's send pipe, as saveto.
    std::uint64_t sendto(program_t & to, bool descending);
    // Chunks of chunksize bytes under consecutive keys from the counter, at
    // most limit of them; a short read stores the last, shorter chunk and
    // ends the load. The bytes read, those of a chunk that could not be
    // stored included; not committed.
    std::uint64_t loadfrom(stream_t & from, std::uint32_t chunksize, std::uint64_t limit);
    std::uint64_t loadfrom(file_t const & file, std::uint32_t chunksize, std::uint64_t limit);
    // From the program's receive pipe, as loadfrom: it ends at the first
    // read that finds nothing waiting.
    std::uint64_t recvfrom(program_t & from, std::uint32_t chunksize, std::uint64_t limit);
    // Whether the last load stored every chunk it read.
    bool loadcomplete() const noexcept { return complete_; }

protected:
    table_t & gettableref() noexcept { return *this; }
    // The counter, then one more.
    ucard_t sequence() noexcept { return sequence_++; }
    void resetsequence(ucard_t const & value) noexcept { sequence_ = value; }
    ucard_t getsequence() const noexcept { return sequence_; }

private:
    // The whole-contents transfers over a sink or source of the form
    // bool(buffer, count&).
    template <typename Sink>
    std::uint64_t writeout(Sink const & sink, bool descending);
    template <typename Source>
    std::uint64_t readin(Source const & source, std::uint32_t chunksize, std::uint64_t limit);
    // A stored chunk copied out (err_type for another form).
    static void chunkof(union_t const & key, union_t const & data, ucard_t * keyout, buffer_t & bytes);
    pospos_t copied(pospos_t const & at, union_t const & key, union_t const & data, ucard_t & keyout, buffer_t & bytes);

    std::uint32_t status_;
    ucard_t sequence_;
    string_t label_;
    bool complete_;
};

}  // namespace kvn
