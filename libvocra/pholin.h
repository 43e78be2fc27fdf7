// The phone-line library. For now it carries its version only; the line
// controller and the phone-line service join it later.
#pragma once

#define VOCRA_API __attribute__((visibility("default")))

// The library's version text.
VOCRA_API char const * vocraversion();
