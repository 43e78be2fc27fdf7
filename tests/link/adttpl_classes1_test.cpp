// The class handle tests over slice 1 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(1);
