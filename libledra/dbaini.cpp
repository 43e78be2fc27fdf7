// The listing library's types in the process registry: the engine's value
// descriptor and its handle's, built when the library is loaded (after the
// class library's own start) and revoked when it is unloaded. A
// registration that fails is logged and leaves the library without them.
#include <memory>

#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbalog.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

struct ledratypes_t {
    std::unique_ptr<valuedesc_t<dbadbs_t>> engine;
    std::unique_ptr<handledesc_t<handle_t<dbadbs_t>>> handle;

    ledratypes_t() {
        try {
            engine = std::make_unique<valuedesc_t<dbadbs_t>>();
            handle = std::make_unique<handledesc_t<handle_t<dbadbs_t>>>();
        } catch (kvn::error_t const &) {
            handle.reset();
            engine.reset();
            writelog(log_error, strhdl_t::init("dbaini", 1, 0),
                     strhdl_t::init("the listing engine's types are not registered", 1, 0));
        }
    }
};

ledratypes_t const ledratypes;

}  // namespace
