// The class handle tests over slice 4 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(4);
