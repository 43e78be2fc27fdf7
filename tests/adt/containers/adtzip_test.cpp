// Compressed files: the block form, empty and cut files, bounds on what a
// file from outside can make the zipper hold, the destination's state after
// a failure, streams that were open before, and files on disk.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtzip.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;

namespace {

buffer_t zipbuffer(bytes_t const & b) { return buffer_t(b.data(), std::uint32_t(b.size())); }

bytes_t ziptext(std::size_t n) {
    static char const prose[] = "A compressed file is a sequence of blocks, each a length and a compressed buffer. ";
    bytes_t b;
    while (b.size() < n) b.insert(b.end(), prose, prose + sizeof prose - 1);
    b.resize(n);
    return b;
}

bytes_t zipnoise(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    bytes_t b(n);
    for (auto & c : b) c = static_cast<unsigned char>(gen());
    return b;
}

bytes_t zipped(bytes_t const & data, std::uint32_t blocksize = 0) {
    zipbuffer_t src(zipbuffer(data)), dst;
    EXPECT_TRUE(zipper_t().zip(src, dst, blocksize));
    return bytesof(dst.getbytes());
}

// The blocks of a compressed file, each expanded; false when the form is
// not whole.
bool blocksof(bytes_t const & file, std::vector<bytes_t> & blocks) {
    blocks.clear();
    for (std::size_t at = 0; at < file.size();) {
        if (file.size() - at < 4) return false;
        std::uint32_t const n = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        at += 4;
        if (file.size() - at < n) return false;
        buffer_t b(file.data() + at, n);
        if (!b.decompress()) return false;
        blocks.push_back(bytesof(b));
        at += n;
    }
    return true;
}

struct unzipped_t {
    bool ok;
    bytes_t out;
};
unzipped_t unzipped(bytes_t const & file, zipper_t z = zipper_t()) {
    zipbuffer_t src(zipbuffer(file)), dst(zipbuffer({'o', 'l', 'd'}));
    bool const ok = z.unzip(src, dst);
    return {ok, bytesof(dst.getbytes())};
}

// A stream that fails or comes short as told, over a buffer stream.
class faulty_t : public zipio_t {
public:
    explicit faulty_t(bytes_t const & data) : inner_(zipbuffer(data)) {}
    // Reads beyond this many bytes fail; writes put at most this many.
    std::uint32_t readable = 0xFFFFFFFFu;
    std::uint32_t writable = 0xFFFFFFFFu;
    // Each read gives at most this many bytes.
    std::uint32_t chunk = 0xFFFFFFFFu;
    bool opens = true;
    // The longest read asked for.
    std::uint32_t longestread = 0;

    bool isopen() const noexcept override { return inner_.isopen(); }
    bool openread() override { return opens && inner_.openread(); }
    bool openwrite() override { return opens && inner_.openwrite(); }
    void close() noexcept override { inner_.close(); }
    bool clean() override { return inner_.clean(); }
    bool read(void * p, std::uint32_t n, std::uint32_t & got) override {
        longestread = std::max(longestread, n);
        got = 0;
        if (inner_.getpos() >= readable) return false;
        return inner_.read(p, std::min({n, chunk, readable - inner_.getpos()}), got);
    }
    bool write(void const * p, std::uint32_t n, std::uint32_t & put) override {
        std::uint32_t const size = inner_.getbytes().getsize();
        std::uint32_t const k = std::min(n, writable - std::min(writable, size));
        if (!inner_.write(p, k, put)) return false;
        return k == n || k != 0;
    }
    bytes_t bytes() const { return bytesof(inner_.getbytes()); }

private:
    zipbuffer_t inner_;
};

}  // namespace

TEST(Zipper, EmptyInputGivesAnEmptyFileAndBack) {
    EXPECT_TRUE(zipped({}).empty());
    unzipped_t const u = unzipped({});
    EXPECT_TRUE(u.ok);
    EXPECT_TRUE(u.out.empty());
}

TEST(Zipper, BlocksAreLengthThenCompressedBytes) {
    bytes_t const data = ziptext(16385);
    bytes_t const file = zipped(data);
    std::vector<bytes_t> blocks;
    ASSERT_TRUE(blocksof(file, blocks));
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(16384u, blocks[0].size());
    // The second block is the compressed form of the one byte left.
    buffer_t last = zipbuffer({data.back()});
    ASSERT_TRUE(last.compress());
    bytes_t const tail(file.end() - std::ptrdiff_t(last.getsize()) - 4, file.end());
    bytes_t expected{0, 0, 0, static_cast<unsigned char>(last.getsize())};
    bytes_t const lastbytes = bytesof(last);
    expected.insert(expected.end(), lastbytes.begin(), lastbytes.end());
    EXPECT_EQ(expected, tail);

    unzipped_t const u = unzipped(file);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(data, u.out);
}

TEST(Zipper, EachBlockHoldsAtMostTheBlockSize) {
    bytes_t const data = ziptext(10);
    std::vector<bytes_t> blocks;
    ASSERT_TRUE(blocksof(zipped(data, 1), blocks));
    ASSERT_EQ(10u, blocks.size());
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(bytes_t{data[i]}, blocks[i]);

    bytes_t const more = zipnoise(70000, 2);
    ASSERT_TRUE(blocksof(zipped(more, 30000), blocks));
    ASSERT_EQ(3u, blocks.size());
    EXPECT_EQ(10000u, blocks[2].size());
    EXPECT_EQ(more, unzipped(zipped(more, 30000)).out);
}

TEST(Zipper, ShortReadsStillFillEachBlockAndAHugeBlockSizeCostsNothing) {
    bytes_t const data = ziptext(40000);
    faulty_t src(data);
    src.chunk = 1000;
    zipbuffer_t dst;
    ASSERT_TRUE(zipper_t().zip(src, dst));
    std::vector<bytes_t> blocks;
    ASSERT_TRUE(blocksof(bytesof(dst.getbytes()), blocks));
    ASSERT_EQ(3u, blocks.size());
    EXPECT_EQ(16384u, blocks[0].size());
    EXPECT_EQ(16384u, blocks[1].size());

    faulty_t small(ziptext(100));
    zipbuffer_t out;
    ASSERT_TRUE(zipper_t().zip(small, out, 0xFFFFFFFFu));
    EXPECT_LE(small.longestread, 1u << 16);
    ASSERT_TRUE(blocksof(bytesof(out.getbytes()), blocks));
    EXPECT_EQ(1u, blocks.size());
}

TEST(Zipper, AFileCutInsideALengthWordOrABlockFails) {
    bytes_t const data = ziptext(40000);
    bytes_t const file = zipped(data);
    std::vector<bytes_t> blocks;
    ASSERT_TRUE(blocksof(file, blocks));
    ASSERT_EQ(3u, blocks.size());
    std::size_t const first =
        4 + (std::size_t(file[0]) << 24 | std::size_t(file[1]) << 16 | std::size_t(file[2]) << 8 | file[3]);

    // Exactly after the first block: the data of that block, and success.
    unzipped_t const whole = unzipped(bytes_t(file.begin(), file.begin() + std::ptrdiff_t(first)));
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(bytes_t(data.begin(), data.begin() + 16384), whole.out);

    // Inside the next length word, or inside its block: failure, with the
    // first block's data written before it.
    for (std::size_t cut : {first + 1, first + 3, first + 10, file.size() - 1}) {
        unzipped_t const u = unzipped(bytes_t(file.begin(), file.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(u.ok) << cut;
        ASSERT_GE(u.out.size(), 16384u) << cut;
        EXPECT_EQ(bytes_t(data.begin(), data.begin() + std::ptrdiff_t(u.out.size())), u.out) << cut;
    }
}

TEST(Zipper, ABlockLongerThanTheInputAllowsFailsWithoutHoldingIt) {
    // Lengths up to the format's largest, followed by ten bytes.
    for (std::uint32_t n :
         {11u, 70000u, 50u << 20, std::uint32_t(buffer_t::compbound(buffer_t::maxexpand)), 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        bytes_t file{static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                     static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
        file.insert(file.end(), 10, 0x55);
        faulty_t src(file);
        zipbuffer_t dst;
        EXPECT_FALSE(zipper_t().unzip(src, dst)) << n;
        // What the zipper asked to read, and so held, follows the bytes
        // that came, not the length word.
        EXPECT_LE(src.longestread, 1u << 16) << n;
    }
}

TEST(Zipper, ABlockThatExpandsPastTheLimitFails) {
    bytes_t const data(100000, 'z');
    bytes_t const file = zipped(data, 100000);
    zipper_t z;
    EXPECT_EQ(buffer_t::maxexpand, z.getmaxblock());
    z.setmaxblock(99999);
    EXPECT_FALSE(unzipped(file, z).ok);
    z.setmaxblock(100000);
    unzipped_t const u = unzipped(file, z);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(data, u.out);
}

TEST(Zipper, ABlockThatDoesNotDecompressFails) {
    bytes_t const file{0, 0, 0, 1, 0};
    unzipped_t const u = unzipped(file);
    EXPECT_FALSE(u.ok);
    EXPECT_TRUE(u.out.empty());
}

TEST(Zipper, TheDestinationIsEmptiedFirstAlsoWhenTheCallFails) {
    unzipped_t const bad = unzipped({0, 0});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.out.empty());

    zipbuffer_t src(zipbuffer(ziptext(100))), dst(zipbuffer({'o', 'l', 'd'}));
    ASSERT_TRUE(zipper_t().zip(src, dst));
    std::vector<bytes_t> blocks;
    ASSERT_TRUE(blocksof(bytesof(dst.getbytes()), blocks));
    EXPECT_EQ(1u, blocks.size());
}

TEST(Zipper, AStreamThatCannotBeOpenedFailsAndClosesWhatWasOpened) {
    faulty_t src(ziptext(100)), dst({'k', 'e', 'p', 't'});
    src.opens = false;
    EXPECT_FALSE(zipper_t().zip(src, dst));
    EXPECT_FALSE(dst.isopen());
    EXPECT_EQ((bytes_t{'k', 'e', 'p', 't'}), dst.bytes());

    faulty_t src2(ziptext(100)), dst2({});
    dst2.opens = false;
    EXPECT_FALSE(zipper_t().unzip(src2, dst2));
    EXPECT_FALSE(src2.isopen());
}

TEST(Zipper, AFailedOrShortWriteFails) {
    bytes_t const data = ziptext(50000);
    for (std::uint32_t room : {0u, 2u, 4u, 100u}) {
        faulty_t src(data), dst({});
        dst.writable = room;
        EXPECT_FALSE(zipper_t().zip(src, dst)) << room;
    }
    bytes_t const file = zipped(data);
    faulty_t src(file), dst({});
    dst.writable = 20000;
    EXPECT_FALSE(zipper_t().unzip(src, dst));
}

TEST(Zipper, AReadThatFailsWhereABlockMayBeginEndsTheInput) {
    bytes_t const data = ziptext(20000);
    bytes_t const file = zipped(data);
    std::size_t const first = 4 + (std::size_t(file[2]) << 8 | file[3]);

    faulty_t at(file), into({});
    at.readable = std::uint32_t(first);
    EXPECT_TRUE(zipper_t().unzip(at, into));
    EXPECT_EQ(bytes_t(data.begin(), data.begin() + 16384), into.bytes());

    faulty_t inside(file), out({});
    inside.readable = std::uint32_t(first + 6);
    EXPECT_FALSE(zipper_t().unzip(inside, out));

    // Zipping: a read that fails is the end of the input.
    faulty_t part(data), zout({});
    part.readable = 16384 + 100;
    EXPECT_TRUE(zipper_t().zip(part, zout));
    EXPECT_EQ(bytes_t(data.begin(), data.begin() + 16484), unzipped(zout.bytes()).out);
}

TEST(Zipper, StreamsThatWereOpenStayOpen) {
    zipbuffer_t src(zipbuffer(ziptext(1000))), dst;
    ASSERT_TRUE(src.openread());
    ASSERT_TRUE(dst.openwrite());
    ASSERT_TRUE(zipper_t().zip(src, dst));
    EXPECT_TRUE(src.isopen());
    EXPECT_TRUE(dst.isopen());
    EXPECT_EQ(1000u, src.getpos());

    zipbuffer_t closed(zipbuffer(ziptext(1000))), out;
    ASSERT_TRUE(zipper_t().zip(closed, out));
    EXPECT_FALSE(closed.isopen());
    EXPECT_FALSE(out.isopen());
}

TEST(Zipper, FilesRoundTripOnDisk) {
    kvntest::tempdir_t dir;
    std::string const plain = dir.path() + "/plain.bin", packed = dir.path() + "/packed.z",
                      back = dir.path() + "/back.bin";
    bytes_t data = ziptext(100000);
    bytes_t const noise = zipnoise(50000, 9);
    data.insert(data.end(), noise.begin(), noise.end());
    {
        std::ofstream f(plain, std::ios::binary);
        f.write(reinterpret_cast<char const *>(data.data()), std::streamsize(data.size()));
    }
    // The destination held more before: it is cut to what is written.
    {
        std::ofstream f(back, std::ios::binary);
        f << std::string(300000, 'x');
    }
    auto const path = [](std::string const & p) { return strhdl_t::init(p.c_str(), 1, 0); };
    zipper_t z;
    ASSERT_TRUE(z.zip(path(plain), path(packed)));
    ASSERT_TRUE(z.unzip(path(packed), path(back)));
    std::ifstream f(back, std::ios::binary);
    bytes_t const got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(data, got);

    // A source that does not exist fails before the destination is touched.
    EXPECT_FALSE(z.unzip(path(dir.path() + "/missing"), path(back)));
    std::ifstream again(back, std::ios::binary);
    EXPECT_EQ(data.size(), bytes_t((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()).size());
    // Neither can a destination in a folder that does not exist.
    EXPECT_FALSE(z.zip(path(plain), path(dir.path() + "/no/such/file")));
}

TEST(Zipper, AnyTwoZippersAreEqualAndNotSerialisable) {
    zipper_t a, b;
    b.setmaxblock(5);
    EXPECT_TRUE(zipper_t::compare(a, b).eq());
    packetbuf_t pb(bo_native, true);
    EXPECT_FALSE(a.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
}
