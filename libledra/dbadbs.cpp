#include "dbadbs.h"

char const * ledraversion() { return "0.1.0"; }
