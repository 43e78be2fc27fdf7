// The session's types in the process registry: the value and handle
// descriptors of the browser session and of its update download, built when
// the program is loaded (after the libraries' own start) and revoked when it
// ends. A registration that fails is logged and leaves the program without
// them.
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "download.h"
#include "registry/adtgen.h"
#include "session.h"

using namespace kvn;

namespace {

typeset_t<typepair_t<session_t, pump_t>, typepair_t<download_t, pump_t>> const sessiontypes([] {
    writelog(log_error, strhdl_t::init("sessini", 1, 0),
             strhdl_t::init("the session's types are not registered", 1, 0));
});

}  // namespace
