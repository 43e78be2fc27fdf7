// Every class descriptor the start registers against its row: the flags, the
// direct base, the names, the handle descriptor at the number plus 1512 and
// what makeinstance answers; and which rows are registered at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adtbnt.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "classrows.h"
#include "kvntest.h"
#include "registry/adtgen.h"

using namespace kvn;
using kvntest::classrow_t;
using kvntest::classrows;

namespace {

// The first number of the classes the rows do not cover: the persistent
// storage from 433, the telephony devices from 718, HTTP, HTML and mail
// from 979 and the text-mode interface from 1247.
constexpr typeid_t firstlater = typeid_t(433);

// The 8-bit text of a descriptor name.
std::string narrow(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

}  // namespace

TEST(ClassRows, EveryRegisteredRowAnswersItsFlagsBaseAndNames) {
    for (classrow_t const & r : classrows) {
        if (!curator_t::isvalid(r.number)) continue;
        SCOPED_TRACE(std::string(r.name) + "_t");
        curator_t const & v = curator_t::lookup(r.number);
        EXPECT_EQ(r.number, v.gettypeid());
        EXPECT_EQ(r.memsetable, v.memsetable());
        EXPECT_EQ(r.comparable, v.comparable());
        EXPECT_EQ(r.serializable, v.serializable());
        EXPECT_EQ(r.base, v.getbt(0));
        EXPECT_EQ(tid_none, v.getbt(1));
        EXPECT_EQ(std::string(r.name) + "_t", narrow(v.gettypename()));

        ASSERT_TRUE(curator_t::isvalid(typeid_t(r.number + tid_handle_offset)));
        curator_t const & h = curator_t::lookup(typeid_t(r.number + tid_handle_offset));
        EXPECT_FALSE(h.memsetable());
        EXPECT_EQ(r.comparable, h.comparable());
        EXPECT_TRUE(h.serializable());
        EXPECT_EQ(tid_ref, h.getbt(0));
        EXPECT_EQ(tid_none, h.getbt(1));
        EXPECT_EQ(std::string(r.name) + "_p", narrow(h.gettypename()));
    }
}

// A handle descriptor's instance would be a copy of what its nil sample
// holds: it raises the nil read, but that of ref_t, whose nil handle is
// itself the value it holds.
TEST(ClassRows, HandleDescriptorsMakeNoInstanceButRefs) {
    for (classrow_t const & r : classrows) {
        if (!curator_t::isvalid(r.number)) continue;
        SCOPED_TRACE(std::string(r.name) + "_p");
        curator_t & h = curator_t::lookup(typeid_t(r.number + tid_handle_offset));
        ref_t made;
        std::uint32_t const code = kvntest::raisedcode([&] { made = h.makeinstance(true); });
        if (r.number == tid_ref) {
            EXPECT_EQ(0u, code);
            EXPECT_TRUE(made.isnotnil());
        } else {
            EXPECT_EQ(err_nilread, code);
        }
    }
}

// Every class of the type table with a descriptor has a row, and every row
// has its descriptor; the classes without a descriptor are exactly those the
// rows do not cover.
TEST(ClassRows, TheRegisteredClassesAreTheRowsBuilt) {
    std::vector<std::string> norow, missing, lacking;
#define KVN_PLAIN(n, name)
#define KVN_CLASS(n, name)                                                                                      \
    if (curator_t::isvalid(typeid_t(n)) && kvntest::classrowof(typeid_t(n)) == nullptr) norow.push_back(#name); \
    if (!curator_t::isvalid(typeid_t(n)) && n < firstlater) lacking.push_back(#name);
#include "adt/types/adttid.def"
    for (classrow_t const & r : classrows)
        if (!curator_t::isvalid(r.number)) missing.push_back(r.name);
    EXPECT_EQ(std::vector<std::string>{}, norow) << "registered classes without a row";
    EXPECT_EQ(std::vector<std::string>{}, missing) << "rows without a descriptor";
    EXPECT_EQ(std::vector<std::string>{}, lacking) << "classes of this area without a descriptor";
}

// A search tree answers serializable no, so the packet buffer refuses it,
// yet its row writes and reads the form of its base tree, as the tree's own
// members do.
TEST(ClassRows, ASearchTreeSerialisesThroughItsRowAsItsBaseTree) {
    srchtree_t t(tid_int4, 1, 8);
    for (std::int32_t k : {5, 3, 8, 4}) t.insertv(rvalue_t(int4_t(k)));
    packetbuf_t direct(bo_big, true), through(bo_big, true);
    ASSERT_TRUE(t.serialize(direct, true));
    curator_t const & d = curator_t::lookup(tid_srchtree);
    EXPECT_FALSE(d.serializable());
    ASSERT_TRUE(d.serialize(through, t, true));
    EXPECT_GT(through.getsize(), 0u);
    EXPECT_EQ(kvntest::bytesof(direct), kvntest::bytesof(through));

    srchtree_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(d.deserialize(through, lvalue_t(back), pos));
    EXPECT_EQ(through.getsize(), pos);
    EXPECT_EQ(4u, back.countnodes());
    for (std::int32_t k : {3, 4, 5, 8}) EXPECT_TRUE(back.find(rvalue_t(int4_t(k))).isnotnil()) << k;

    packetbuf_t packed(bo_big, true);
    EXPECT_RAISES(err_noserial, packed.packfrom(rvalue_t(t), true));
}
