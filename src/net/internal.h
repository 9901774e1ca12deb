// What the socket operations and the address operations share: the system
// error mapping, the application's port convention and address records.
#pragma once

#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <ruq/socket.h>

constexpr int32_t SOCKET_CALLBACKS = RUQ_SOCKET_CALLBACK_COUNT;

// Records the device error for a system errno: would-block is an expected
// condition (severity 0), everything else a failure.
void socketFailErrno(int systemError);
// The device code a system errno maps to.
int32_t socketErrorCode(int systemError);

// Ports as the application's module writes them: modules built for 2.0 to
// 2.4 keep them in host byte order, all others in network byte order.
uint16_t portToNetwork(uint16_t applicationPort);
uint16_t portFromNetwork(uint16_t networkPort);

// A system address from the application's record; false when it cannot be
// expressed (a local path too long for the system's address).
bool addressToSystem(const ruqSocketAddress& address, bool local, sockaddr_storage* out,
                     socklen_t* length);
// The application's record from a system address (the record is cleared first).
void addressFromSystem(const sockaddr_storage& system, socklen_t length, ruqSocketAddress* out);

// The lookup's part of the device: start and stop, and its step in the poll.
void lookupStart();
void lookupStop();
void lookupPoll();
