// The listing-database library. For now it carries its version only; the
// listing engine and the database client join it later.
#pragma once

#include "dbadef.h"
#include "dbarec.h"

// The library's version text.
LEDRA_API char const * ledraversion();
