// kvxe: the engine server program (engine_server_main.h), started by a control with its
// handshake, never by a user.
#include "player/host/engine_server_main.h"

int main() { return plenar::RunEngineServer(); }
