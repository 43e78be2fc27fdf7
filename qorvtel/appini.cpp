// The program's types in the process registry: the value and handle
// descriptors of the browser session and of its update download, of the web
// service and of its connection server, built when the program is loaded
// (after the libraries' own start) and revoked in the reverse order when it
// ends. The service makes its servers through the server's descriptor. A
// registration that fails is logged and leaves the program without them,
// so its start fails.
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "download.h"
#include "hostsvc.h"
#include "hostsvr.h"
#include "registry/adtgen.h"
#include "session.h"

using namespace kvn;

namespace {

typeset_t<typepair_t<session_t, pump_t>, typepair_t<download_t, pump_t>, typepair_t<hostsvc_t, websvc_t>,
          typepair_t<hostsvr_t, websvr_t>> const programtypes([] {
    writelog(log_error, strhdl_t::init("appini", 1, 0), strhdl_t::init("the program's types are not registered", 1, 0));
});

}  // namespace
