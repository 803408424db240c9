// The module's single exported function, called by the host once per selector.
#pragma once

#include <cstdint>

#include "host/HostApi.h"

#if defined(_WIN32)
#define LUMADRIFT_EXPORT __declspec(dllexport)
#else
#define LUMADRIFT_EXPORT __attribute__((visibility("default")))
#endif

// record is the host's FilterRecord, except for the about selector (0), where it is an
// AboutRecord that the module never reads. data is never touched.
extern "C" LUMADRIFT_EXPORT void PS_CALL ENTRYPOINT(ps::int16 selector, void* record, std::intptr_t* data,
                                                    ps::int16* result);
