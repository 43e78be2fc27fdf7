// The class handle tests over slice 0 of the classes.
#include "classhandle.h"

KVN_CLASSHANDLE_SLICE(0);

static_assert(slicetotal(std::make_index_sequence<classhandleparts>{}) ==
                  typecount<linkkit::definedtypes<linkkit::classrow>::type>::value,
              "the slices hold every defined class once");
