// Helpers of the MIME and mail tests: a stream over a private temporary
// file holding given bytes, and a part's body as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "adt/files/adtstm.h"
#include "net/netmim.h"

namespace mimekit {

// A stream whose file holds the bytes (any file before is closed), its
// cursor at the start.
inline void fill(kvn::streak_t & s, std::string const & bytes) {
    ASSERT_TRUE(s.close());
    ASSERT_TRUE(s.setioflags(kvn::filer_t::iof_trash, true));
    ASSERT_TRUE(s.createtempfile());
    // A cursor of its own: the one before may still hold bytes of the file
    // closed above.
    ASSERT_TRUE(s.setfinger(kvn::finger_t(4096, true, true)));
    if (!bytes.empty()) {
        kvn::buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
        kvn::ucard_t n = bytes.size();
        ASSERT_TRUE(s.writeblk(b, n));
        ASSERT_EQ(bytes.size(), n);
    }
    ASSERT_TRUE(s.flush(false));
    ASSERT_TRUE(s.rewind());
}

inline std::string body(kvn::mimepart_t part) {
    std::string out;
    EXPECT_TRUE(part.readbody(out));
    return out;
}

}  // namespace mimekit
