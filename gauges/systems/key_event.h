// Key events the controls send to the host: the request to move the gear or to
// set the fuel selector. What the host then does is the host's.
#pragma once

#include "module/module.h"

namespace zavran {

// Sends one key event through the host's service table. The host's answer is
// not read: a control's click is handled either way.
inline void send_key_event(KEY_EVENT event, UINT32 value) { host_services()->trigger_key_event(event, value); }

}  // namespace zavran
