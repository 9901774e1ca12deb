// Function types through which the host calls the application back.
#ifndef RUQ_CALLBACK_H
#define RUQ_CALLBACK_H

#include "types.h"

RUQ_EXTERN_C_BEGIN

// A device-wide callback: called with the device's data block for this
// callback number (or null) and the user data given at registration. Some
// devices read the result back; the others ignore it.
typedef int32_t (*ruqCallback)(void* systemData, void* userData);

// A callback that belongs to an object (a socket, for example): called with
// that object first.
typedef int32_t (*ruqOwnedCallback)(void* owner, void* systemData, void* userData);

RUQ_EXTERN_C_END

#endif
