// The listing library's types in the process registry: the engine's value
// descriptor and its handle's, built when the library is loaded (after the
// class library's own start) and revoked when it is unloaded. A
// registration that fails is logged and leaves the library without them.
#include "adt/handles/adttpl.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbalog.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

typeset_t<typepair_t<dbadbs_t>> const ledratypes([] {
    writelog(log_error, strhdl_t::init("dbaini", 1, 0),
             strhdl_t::init("the listing engine's types are not registered", 1, 0));
});

}  // namespace
