// The class handle tests over slice 7 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(7);
