// The class handle tests over slice 3 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(3);
