// The class handle tests over slice 2 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(2);
