// The address operations: conversions, text forms, and host-name lookups,
// at once or on a thread of their own.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ruq/socket.h>

#include "core/callbacks.h"
#include "core/device.h"
#include "core/error.h"
#include "net/internal.h"

namespace {

constexpr size_t RESOLVER_BUFFER = 8192;
constexpr size_t RESOLVER_BUFFER_MAX = 1 << 20;

// What a lookup thread hands back. The thread only ever writes here, under
// the lock, and only while its generation is still the current one; the
// application's address record is written on the main thread when the poll
// delivers the result, so a cancelled lookup can never write into memory the
// application has since reused. The generation never goes back, not even
// across device restarts, so a thread left over from an earlier run cannot
// pass for a new one.
struct LookupShared {
  pthread_mutex_t lock;
  uint32_t generation;
  uint32_t finishedGeneration;
  uint8_t finished;
  uint8_t found;
  uint32_t ipv4;  // network byte order
};
LookupShared shared = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, 0, 0};

// The thread's own copy of the name, whole: a name cut to a fixed size
// would be looked up as another name.
struct LookupJob {
  uint32_t generation;
  char* name;
};

// The record the running lookup fills (main thread only).
ruqSocketAddress* lookupTarget;

// The first IPv4 address of a host name. The reentrant form: the lookup
// threads and the application's own lookups may run at the same time.
bool resolve(const char* name, uint32_t* ipv4) {
  size_t size = RESOLVER_BUFFER;
  char* buffer = static_cast<char*>(malloc(size));
  bool found = false;
  while (buffer) {
    hostent entry;
    hostent* result = nullptr;
    int failure = 0;
    int status = gethostbyname_r(name, &entry, buffer, size, &result, &failure);
    if (status == ERANGE && size < RESOLVER_BUFFER_MAX) {
      size *= 2;
      char* larger = static_cast<char*>(realloc(buffer, size));
      if (!larger) break;
      buffer = larger;
      continue;
    }
    if (status == 0 && result && result->h_addrtype == AF_INET && result->h_length == 4 &&
        result->h_addr_list[0]) {
      memcpy(ipv4, result->h_addr_list[0], 4);
      found = true;
    }
    break;
  }
  free(buffer);
  return found;
}

void* lookupThread(void* argument) {
  auto* job = static_cast<LookupJob*>(argument);
  uint32_t ipv4 = 0;
  bool found = resolve(job->name, &ipv4);
  pthread_mutex_lock(&shared.lock);
  if (job->generation == shared.generation) {
    shared.finished = 1;
    shared.finishedGeneration = job->generation;
    shared.found = found ? 1 : 0;
    shared.ipv4 = found ? ipv4 : 0;
  }
  pthread_mutex_unlock(&shared.lock);
  free(job->name);
  free(job);
  return nullptr;
}

// Drops whatever lookup is running: its thread finishes on its own and its
// result is thrown away.
void lookupForget() {
  pthread_mutex_lock(&shared.lock);
  shared.generation++;
  shared.finished = 0;
  pthread_mutex_unlock(&shared.lock);
  lookupTarget = nullptr;
}

void dottedText(uint32_t ipv4, char* out, size_t size) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ipv4);
  snprintf(out, size, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace

void lookupStart() { lookupForget(); }

void lookupStop() {
  errorSuspend();
  callbackUnregister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_LOOKUP, nullptr, nullptr);
  errorResume();
  lookupForget();
}

void lookupPoll() {
  pthread_mutex_lock(&shared.lock);
  bool done = shared.finished && shared.finishedGeneration == shared.generation;
  bool found = shared.found;
  uint32_t ipv4 = shared.ipv4;
  if (done) shared.finished = 0;
  pthread_mutex_unlock(&shared.lock);
  if (!done) return;
  ruqSocketAddress* target = lookupTarget;
  lookupTarget = nullptr;
  if (found && target) {
    target->ipv4 = ipv4;
  } else {
    errorSet(DEV_SOCKET, ERR_SOCKET_HOST_NOT_FOUND, SEV_FAILURE);
  }
  callbackDispatch(DEV_SOCKET, RUQ_SOCKET_CB_LOOKUP, found ? target : nullptr, nullptr, nullptr, 1);
}

extern "C" int32_t ruqInetLookup(const char* hostName, ruqSocketAddress* address,
                                 ruqCallback callback, void* userData) {
  if (!deviceEnabled(SW_SOCKET)) {
    errorSet(DEV_SOCKET, ERR_UNAVAIL, SEV_FAILURE);
    return 1;
  }
  if (!hostName || !address) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  if (callbackExists(DEV_SOCKET, RUQ_SOCKET_CB_LOOKUP, nullptr)) {
    errorSet(DEV_SOCKET, ERR_SOCKET_ALREADY, SEV_FAILURE);
    return 1;
  }
  memset(address, 0, sizeof *address);
  if (!callback) {
    uint32_t ipv4 = 0;
    if (!resolve(hostName, &ipv4)) {
      errorSet(DEV_SOCKET, ERR_SOCKET_HOST_NOT_FOUND, SEV_FAILURE);
      return 1;
    }
    address->ipv4 = ipv4;
    return 0;
  }

  auto* job = static_cast<LookupJob*>(calloc(1, sizeof(LookupJob)));
  if (job) job->name = strdup(hostName);
  if (!job || !job->name) {
    free(job);
    errorSet(DEV_SOCKET, ERR_MEM, SEV_FAILURE);
    return 1;
  }
  if (callbackRegister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_LOOKUP,
                       reinterpret_cast<const void*>(callback), userData, 0, nullptr) != 0) {
    free(job->name);
    free(job);
    return 1;
  }
  pthread_mutex_lock(&shared.lock);
  job->generation = ++shared.generation;
  shared.finished = 0;
  pthread_mutex_unlock(&shared.lock);
  lookupTarget = address;

  // Detached: a lookup that is cancelled is never waited for, and one that
  // finishes has handed its result over before it ends.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int failed = pthread_create(&thread, &attributes, lookupThread, job);
  pthread_attr_destroy(&attributes);
  if (failed) {
    free(job->name);
    free(job);
    errorSuspend();
    callbackUnregister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_LOOKUP, nullptr, nullptr);
    errorResume();
    lookupForget();
    errorSet(DEV_SOCKET, ERR_SYSTEM, SEV_FAILURE);
    return 1;
  }
  return 0;
}

extern "C" void ruqInetLookupCancel(void) {
  errorSuspend();
  callbackUnregister(DEV_SOCKET, SOCKET_CALLBACKS, RUQ_SOCKET_CB_LOOKUP, nullptr, nullptr);
  errorResume();
  lookupForget();
}

extern "C" int32_t ruqInetAton(uint32_t* address, const char* text) {
  in_addr parsed;
  if (!address || !text || inet_aton(text, &parsed) == 0) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return 1;
  }
  *address = parsed.s_addr;
  return 0;
}

extern "C" uint32_t ruqInetHtonl(uint32_t value) { return __builtin_bswap32(value); }
extern "C" uint32_t ruqInetNtohl(uint32_t value) { return __builtin_bswap32(value); }
extern "C" uint16_t ruqInetHtons(uint16_t value) { return __builtin_bswap16(value); }
extern "C" uint16_t ruqInetNtohs(uint16_t value) { return __builtin_bswap16(value); }

extern "C" char* ruqInetNtoa(uint32_t address, char* buffer, int32_t size) {
  char text[16];
  dottedText(address, text, sizeof text);
  if (!buffer || size <= 0 || strlen(text) >= size_t(size)) return nullptr;
  memcpy(buffer, text, strlen(text) + 1);
  return buffer;
}

extern "C" const char* ruqInetToString(ruqSocketAddress* address) {
  if (!address) {
    errorSet(DEV_SOCKET, ERR_PARAM, SEV_MISUSE);
    return "";
  }
  char* text = address->text;
  size_t size = sizeof address->text;
  if (address->family == RUQ_SOCKET_FAMILY_LOCAL) {
    // The path field need not end in a zero byte: it is read as at most 127
    // characters.
    int length = int(strnlen(address->path, sizeof address->path - 1));
    snprintf(text, size, "%s%.*s", address->abstractName ? "@" : "", length, address->path);
    return text;
  }
  char dotted[16];
  dottedText(address->ipv4, dotted, sizeof dotted);
  snprintf(text, size, "%s:%d", dotted, int(ntohs(portToNetwork(address->port))));
  return text;
}
