// What every source of the listing-database library shares: the mark of the
// functions and classes it exports to the other deliverables.
#pragma once

#define LEDRA_API __attribute__((visibility("default")))
