// The socket device's service in the application's yield: readiness of the
// application's sockets turned into their callbacks, repeated connects, and
// the delivery of finished host-name lookups.
#pragma once

// One zero-timeout pass over every open socket (main thread, inside a yield).
void socketPoll();
