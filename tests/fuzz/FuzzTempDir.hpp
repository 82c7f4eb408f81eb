#pragma once
// The fuzz targets read their input from files (the parsers take paths). Everything goes into one
// private temporary folder that is removed when the process exits, never into the working folder.

#include <cstddef>
#include <cstdint>
#include <string>

// The path of `name` inside the folder.
std::string FuzzTempPath(const char* szName);

// Writes the input to `name` inside the folder and returns its path.
std::string WriteFuzzInput(const uint8_t* pData, size_t nSize, const char* szName);
