#pragma once
// The operating system's code for the last failed file operation of this thread: GetLastError()
// on Windows, where the runtime's file functions fail through the system, errno elsewhere.

#include <cstdint>

uint32_t LastFileError();
