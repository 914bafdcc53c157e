/*
 * Reports the machine as unavailable and keeps no state, so the calls may come in any order.
 */
#include "player/host/microsoft_vm.h"

namespace plenar {

bool BindMicrosoftVM() { return false; }
void UnbindMicrosoftVM() {}

}  // namespace plenar
