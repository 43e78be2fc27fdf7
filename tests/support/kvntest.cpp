/*
 * Makes a randomly named folder under the system's temporary directory and deletes its tree on
 * destruction.
 */
#include "kvntest.h"

#include <filesystem>
#include <random>

namespace kvntest {

tempdir_t::tempdir_t() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("kvntest-" + std::to_string(rd()));
        std::error_code ec;
        // False when the name already exists, so an existing folder is never adopted and another
        // number is drawn.
        if (std::filesystem::create_directory(p, ec)) {
            std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);
            path_ = p.string();
            return;
        }
    }
}

tempdir_t::~tempdir_t() {
    std::error_code ec;
    // The error-code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace kvntest
