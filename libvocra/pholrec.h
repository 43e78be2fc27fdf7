// The two plain records that describe a phone line to its owner: the line
// state (the user's dialling settings, the port of the modem and the
// calling-area data of the user's own number) and the volume block (whether
// the line is held, and its four gains). The phone line keeps one of each;
// the phone-line RPC carries them field by field.
#pragma once

#include <cstdint>

#include "adt/types/adtstr.h"
#include "dbarec.h"
#include "vocdef.h"

// The line state. The defaults are the record's own; the phone line sets up
// its copy itself (no modem: ttydevno all ones, hoverelay 7).
struct VOCRA_API litelca_t {
    kvn::string_t glprefix;       // before every dial string when a modem is bound
    kvn::string_t glpostfix;      // after it
    kvn::string_t ldprefix;       // before long-distance numbers
    kvn::string_t ldpostfix;      // after them
    bool usearea = false;         // keep the area code on local calls
    std::uint32_t ttydevno = 0;   // port of the bound modem, all ones for none
    std::uint32_t hoverelay = 0;  // relay setting used for calls
    bool nolongd = false;         // long-distance calls are refused
    bool nolocal = false;         // local calls are refused
    lcadata_t lcadata;            // calling-area data of the user's own number

    litelca_t() = default;
    litelca_t(litelca_t const & other) = default;
    litelca_t & operator=(litelca_t const & other) = default;
    ~litelca_t() = default;
};

// The volume block: no constructor of its own, so its owner initialises it;
// assignment copies all five members.
struct VOCRA_API telvol_t {
    bool held;              // the hold relay is the device's current relay
    std::uint32_t rxgain;   // receive gain (selector 3)
    std::uint32_t txgain;   // transmit gain (selector 2)
    std::uint32_t micgain;  // microphone gain (selector 0)
    std::uint32_t spkgain;  // output volume (selector 1)
};
