// Non-blocking sockets (TCP and UDP over IPv4, local sockets) and the
// address operations.
#ifndef RUQ_SOCKET_H
#define RUQ_SOCKET_H

#include "types.h"
#include "callback.h"
#include "errors.h"

RUQ_EXTERN_C_BEGIN

enum {
  RUQ_SOCKET_TCP = 0,
  RUQ_SOCKET_UDP = 1
};

enum {
  RUQ_SOCKET_FAMILY_IPV4 = 0,
  RUQ_SOCKET_FAMILY_LOCAL = 1
};

// Flag of send and receive: more data follows (MSG_MORE).
enum {
  RUQ_SOCKET_MORE = 1
};

enum {
  RUQ_SOCKET_MAX = 32,
  RUQ_SOCKET_PROP_MAX = 0,       // ruqSocketGetInt: the socket limit
  RUQ_SOCKET_STR_DOMAIN = 3,     // ruqSocketGetString
  RUQ_SOCKET_STR_HOST = 4
};

// Callback numbers. All but the lookup belong to one socket and are called
// as callback(socket, data, userData).
enum {
  RUQ_SOCKET_CALLBACK_COUNT = 5,
  RUQ_SOCKET_CB_LOOKUP = 0,    // data: the filled ruqSocketAddress, or null
  RUQ_SOCKET_CB_CONNECT = 1,   // data: the result itself, (void*)0 connected, (void*)1 failed
  RUQ_SOCKET_CB_ACCEPT = 2,    // kept until unregistered
  RUQ_SOCKET_CB_READABLE = 3,  // once per registration
  RUQ_SOCKET_CB_WRITABLE = 4   // once per registration
};

// Error codes of this device beside the common ones.
enum {
  ERR_SOCKET_WOULD_BLOCK = 1000,
  ERR_SOCKET_IN_PROGRESS = 1001,
  ERR_SOCKET_ALREADY = 1002,
  ERR_SOCKET_NOT_SOCKET = 1003,
  ERR_SOCKET_ADDRESS_IN_USE = 1005,
  ERR_SOCKET_UNREACHABLE = 1006,
  ERR_SOCKET_ABORTED = 1007,
  ERR_SOCKET_CONNECTED = 1008,
  ERR_SOCKET_NOT_CONNECTED = 1009,
  ERR_SOCKET_BROKEN_PIPE = 1010,
  ERR_SOCKET_TIMED_OUT = 1011,
  ERR_SOCKET_REFUSED = 1012,
  ERR_SOCKET_HOST_NOT_FOUND = 1013
};

// A socket address as the application fills and reads it. The port is in
// network byte order (host byte order for modules built for 2.0 to 2.4).
typedef struct ruqSocketAddress {
  uint8_t family;          // RUQ_SOCKET_FAMILY_*
  char path[128];          // local socket path
  uint8_t abstractName;    // 1: the local name is in the abstract namespace
  uint8_t reserved[2];
  uint32_t ipv4;           // network byte order
  uint16_t port;
  char text[130];          // filled by ruqInetToString
} ruqSocketAddress;
RUQ_LAYOUT(sizeof(ruqSocketAddress) == 268);
RUQ_LAYOUT(offsetof(ruqSocketAddress, path) == 1);
RUQ_LAYOUT(offsetof(ruqSocketAddress, abstractName) == 129);
RUQ_LAYOUT(offsetof(ruqSocketAddress, ipv4) == 132);
RUQ_LAYOUT(offsetof(ruqSocketAddress, port) == 136);
RUQ_LAYOUT(offsetof(ruqSocketAddress, text) == 138);

typedef struct ruqSocket ruqSocket;

typedef int32_t (*ruqSocketCallback)(ruqSocket* socket, void* systemData, void* userData);

ruqSocket* ruqSocketAccept(ruqSocket* listening, ruqSocketAddress* peer,
                           ruqSocketCallback callback, void* userData);
int32_t ruqSocketBind(ruqSocket* socket, const ruqSocketAddress* address, int32_t reuseAddress);
int32_t ruqSocketClose(ruqSocket* socket);
int32_t ruqSocketConnect(ruqSocket* socket, const ruqSocketAddress* address,
                         ruqSocketCallback callback, void* userData);
ruqSocket* ruqSocketCreate(int32_t type, int32_t family);
int32_t ruqSocketGetInt(int32_t property);
int32_t ruqSocketGetLocalName(ruqSocket* socket, ruqSocketAddress* address);
int32_t ruqSocketGetPeerName(ruqSocket* socket, ruqSocketAddress* address);
const char* ruqSocketGetString(int32_t property);
int32_t ruqSocketListen(ruqSocket* socket, int32_t backlog);
int32_t ruqSocketReadable(ruqSocket* socket, ruqSocketCallback callback, void* userData);
int32_t ruqSocketRecv(ruqSocket* socket, void* buffer, int32_t length, int32_t flags);
int32_t ruqSocketRecvFrom(ruqSocket* socket, void* buffer, int32_t length, int32_t flags,
                          ruqSocketAddress* sender);
int32_t ruqSocketSend(ruqSocket* socket, const void* data, int32_t length, int32_t flags);
int32_t ruqSocketSendTo(ruqSocket* socket, const void* data, int32_t length, int32_t flags,
                        const ruqSocketAddress* address);
int32_t ruqSocketWritable(ruqSocket* socket, ruqSocketCallback callback, void* userData);

// Address operations (errors on the Socket device).
int32_t ruqInetAton(uint32_t* address, const char* text);
uint32_t ruqInetHtonl(uint32_t value);
uint16_t ruqInetHtons(uint16_t value);
// Without a callback the lookup finishes before it returns; with one it runs
// in the background and the callback (RUQ_SOCKET_CB_LOOKUP) is called as
// callback(address or null, userData).
int32_t ruqInetLookup(const char* hostName, ruqSocketAddress* address, ruqCallback callback,
                      void* userData);
void ruqInetLookupCancel(void);
// The dotted text of a network-order address, or null when it does not fit.
char* ruqInetNtoa(uint32_t address, char* buffer, int32_t size);
uint32_t ruqInetNtohl(uint32_t value);
uint16_t ruqInetNtohs(uint16_t value);
// "a.b.c.d:port", or the path of a local address; kept in address->text.
const char* ruqInetToString(ruqSocketAddress* address);

RUQ_EXTERN_C_END

#endif
