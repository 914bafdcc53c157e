// The binding of the script side's virtual machine. This build has no such machine:
// binding always answers false, which sends the control to the engine server and, as
// that does not start either, back to a player in process.
#pragma once

namespace plenar {

// True when the virtual machine is usable; false here.
bool BindMicrosoftVM();
// Forgets the binding (nothing to forget here).
void UnbindMicrosoftVM();

}  // namespace plenar
