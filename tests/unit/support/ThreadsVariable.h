// Sets LUMADRIFT_THREADS for the module's next host call (null: removes it), so that one test
// can compare runs at several thread counts.
#pragma once

#include <cstdlib>

namespace support {

inline void setThreadsVariable(const char* value) {
#ifdef _WIN32
    _putenv_s("LUMADRIFT_THREADS", value ? value : "");
#else
    if (value)
        setenv("LUMADRIFT_THREADS", value, 1);
    else
        unsetenv("LUMADRIFT_THREADS");
#endif
}

}  // namespace support
