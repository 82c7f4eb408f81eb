#include "FileError.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

// Gives the calling thread's last system error code, widened to an unsigned 32-bit value.
uint32_t LastFileError() {
#ifdef _WIN32
    return static_cast<uint32_t>(GetLastError());
#else
    return static_cast<uint32_t>(errno);
#endif
}
