// Token bodies when the system refuses: a descriptor that cannot be
// duplicated gives no copy, a close the system refuses is reported, and one
// interrupted by a signal counts as done (Linux has released the descriptor
// by then).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "adt/system/adttok.h"
#include "faultkit.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using TokenFault = kvntest::faulttest_t;

// A descriptor of our own, a duplicate of standard error.
void const * owndescriptor() {
    std::uint32_t knob = tok_file;
    return token_t::osduplicate(nullptr, token_t::fromfd(2), knob);
}

}  // namespace

// Duplicating reads the close-on-exec flag, then duplicates; either can be
// refused.
TEST_F(TokenFault, ADuplicateTheSystemRefusesIsNull) {
    void const * const own = owndescriptor();
    ASSERT_NE(nullptr, own);
    for (std::uint32_t pass : {0u, 1u}) {
        syscallfault_t const refuse("fcntl", EMFILE, syscallfault_t::always, pass);
        std::uint32_t knob = tok_file;
        EXPECT_EQ(nullptr, os::tokduplicate(nullptr, own, knob)) << pass;
        EXPECT_EQ(pass + 1, refuse.calls()) << pass;
        EXPECT_EQ(nullptr, token_t::osduplicate(nullptr, own, knob)) << pass;
    }
    EXPECT_TRUE(token_t::osrelease(nullptr, own, tok_file));
}

TEST_F(TokenFault, ACloseTheSystemRefusesIsReported) {
    struct row_t {
        int error;
        bool released;
    } const rows[] = {
        {EIO, false},
        {EBADF, false},
        {EINTR, true},
    };
    for (auto const & row : rows) {
        void const * const own = owndescriptor();
        ASSERT_NE(nullptr, own);
        {
            syscallfault_t const refuse("close", row.error, 1);
            EXPECT_EQ(row.released, os::tokrelease(nullptr, own, tok_file)) << row.error;
        }
        // The stand-in closed nothing: the descriptor is closed for real here.
        EXPECT_TRUE(token_t::osrelease(nullptr, own, tok_file)) << row.error;
    }
}
