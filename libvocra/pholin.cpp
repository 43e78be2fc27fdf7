#include "pholin.h"

#include "dbadbs.h"

char const * vocraversion() { return ledraversion(); }
