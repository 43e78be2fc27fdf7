// The session's types in the process registry: the value and handle
// descriptors of the browser session and of its update download, built when
// the program is loaded (after the libraries' own start) and revoked when it
// ends. A registration that fails is logged and leaves the program without
// them.
#include <memory>

#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "download.h"
#include "registry/adtgen.h"
#include "session.h"

using namespace kvn;

namespace {

struct sessiontypes_t {
    std::unique_ptr<valuedesc_t<session_t, pump_t>> session;
    std::unique_ptr<handledesc_t<session_p>> sessionhandle;
    std::unique_ptr<valuedesc_t<download_t, pump_t>> download;
    std::unique_ptr<handledesc_t<download_p>> downloadhandle;

    sessiontypes_t() {
        try {
            session = std::make_unique<valuedesc_t<session_t, pump_t>>();
            sessionhandle = std::make_unique<handledesc_t<session_p>>();
            download = std::make_unique<valuedesc_t<download_t, pump_t>>();
            downloadhandle = std::make_unique<handledesc_t<download_p>>();
        } catch (kvn::error_t const &) {
            downloadhandle.reset();
            download.reset();
            sessionhandle.reset();
            session.reset();
            writelog(log_error, strhdl_t::init("sessini", 1, 0),
                     strhdl_t::init("the session's types are not registered", 1, 0));
        }
    }
};

sessiontypes_t const sessiontypes;

}  // namespace
