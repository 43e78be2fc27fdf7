// The web service's and the connection server's types in the process
// registry: a value descriptor and a handle descriptor for each, built when
// the program is loaded and revoked when it ends. The service makes its
// servers through the server's descriptor. A registration that fails is
// logged and leaves the program without them, so its start fails.
#include <memory>

#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "hostsvc.h"
#include "hostsvr.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

struct hosttypes_t {
    std::unique_ptr<valuedesc_t<hostsvc_t, websvc_t>> service;
    std::unique_ptr<handledesc_t<handle_t<hostsvc_t>>> svchandle;
    std::unique_ptr<valuedesc_t<hostsvr_t, websvr_t>> server;
    std::unique_ptr<handledesc_t<handle_t<hostsvr_t>>> svrhandle;

    hosttypes_t() {
        try {
            service = std::make_unique<valuedesc_t<hostsvc_t, websvc_t>>();
            svchandle = std::make_unique<handledesc_t<handle_t<hostsvc_t>>>();
            server = std::make_unique<valuedesc_t<hostsvr_t, websvr_t>>();
            svrhandle = std::make_unique<handledesc_t<handle_t<hostsvr_t>>>();
        } catch (kvn::error_t const &) {
            svrhandle.reset();
            server.reset();
            svchandle.reset();
            service.reset();
            writelog(log_error, strhdl_t::init("hostini", 1, 0),
                     strhdl_t::init("the web service's types are not registered", 1, 0));
        }
    }
};

hosttypes_t const hosttypes;

}  // namespace
