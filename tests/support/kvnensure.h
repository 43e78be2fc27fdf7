// A descriptor a test relies on, registered for the test's life when the
// library's start-up has not registered its class.
#pragma once

#include <memory>

#include "adt/types/adtddt.h"

namespace kvntest {

// Registers D when it is built unless D's number is registered already, and
// revokes what it registered when it ends.
template <class D>
class ensured_t {
public:
    ensured_t() {
        if (!kvn::curator_t::isvalid(D::number)) own_ = std::make_unique<D>();
    }

private:
    std::unique_ptr<D> own_;
};

}  // namespace kvntest
