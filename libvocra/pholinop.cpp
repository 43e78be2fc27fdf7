// The command and event handlers of the line operations and the broadcast,
// for now forwarded to lineapp_t's: the operations themselves come in their
// own change.
#include "pholin.h"

using namespace kvn;

bool pholin_t::onplay(lcmdstate_t state, lineevent_t & event) { return lineapp_t::onplay(state, event); }
bool pholin_t::onhold(lcmdstate_t state, lineevent_t & event) { return lineapp_t::onhold(state, event); }
bool pholin_t::onrecord(lcmdstate_t state, lineevent_t & event) { return lineapp_t::onrecord(state, event); }
bool pholin_t::oncopyin(lcmdstate_t state, lineevent_t & event) { return lineapp_t::oncopyin(state, event); }
bool pholin_t::oncopyout(lcmdstate_t state, lineevent_t & event) { return lineapp_t::oncopyout(state, event); }
bool pholin_t::ondropcall(lcmdstate_t state, lineevent_t & event) { return lineapp_t::ondropcall(state, event); }
bool pholin_t::onmakecall(lcmdstate_t state, lineevent_t & event) { return lineapp_t::onmakecall(state, event); }
bool pholin_t::onprehup(lineevent_t & event) { return lineapp_t::onprehup(event); }
bool pholin_t::onpreeom(lineevent_t & event) { return lineapp_t::onpreeom(event); }
bool pholin_t::ontxurun(lineevent_t & event) { return lineapp_t::ontxurun(event); }
bool pholin_t::onring(lineevent_t & event) { return lineapp_t::onring(event); }
bool pholin_t::onbusy(lineevent_t & event) { return lineapp_t::onbusy(event); }
bool pholin_t::onsorbxa(lineevent_t & event) { return lineapp_t::onsorbxa(event); }
bool pholin_t::onringback(lineevent_t & event) { return lineapp_t::onringback(event); }
// No slot of lineapp_t stands for it; the nearest is the device event of the
// same name.
bool pholin_t::onrbga(lineevent_t & event) { return lineapp_t::onrgba(event); }
