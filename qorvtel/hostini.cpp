// The web service's and the connection server's types in the process
// registry: a value descriptor and a handle descriptor for each, built when
// the program is loaded and revoked when it ends. The service makes its
// servers through the server's descriptor. A registration that fails is
// logged and leaves the program without them, so its start fails.
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "hostsvc.h"
#include "hostsvr.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

typeset_t<typepair_t<hostsvc_t, websvc_t>, typepair_t<hostsvr_t, websvr_t>> const hosttypes([] {
    writelog(log_error, strhdl_t::init("hostini", 1, 0),
             strhdl_t::init("the web service's types are not registered", 1, 0));
});

}  // namespace
