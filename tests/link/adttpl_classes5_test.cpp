// The class handle tests over slice 5 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(5);
