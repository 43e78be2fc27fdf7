// What every source of the phone-line library shares: the mark of the
// functions and classes it exports to the other deliverables.
#pragma once

#define VOCRA_API __attribute__((visibility("default")))
