// The class handle tests over slice 6 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(6);
