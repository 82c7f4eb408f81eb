/*
 * Gives fuzz targets file paths inside one private temporary folder. The folder is created on the
 * first request with mkdtemp under the system temporary directory, and an exit handler removes it
 * with its contents. WriteFuzzInput writes the input bytes to such a path.
 */
#include "FuzzTempDir.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// A plain buffer, not a std::string: the exit handler runs after static objects are destroyed.
char folderPath[4096];

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

const char* folder() {
    if (folderPath[0] == '\0') {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "zorn-fuzz-XXXXXX").string();
        std::snprintf(folderPath, sizeof folderPath, "%s", pattern.c_str());
        if (!mkdtemp(folderPath)) {
            std::perror("mkdtemp");
            std::abort();
        }
        // Registered once, and only after mkdtemp has succeeded.
        std::atexit(removeFolder);
    }
    return folderPath;
}

} // namespace

std::string FuzzTempPath(const char* szName) {
    return std::string(folder()) + "/" + szName;
}

std::string WriteFuzzInput(const uint8_t* pData, size_t nSize, const char* szName) {
    const std::string path = FuzzTempPath(szName);
    std::FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile) {
        std::abort();
    }
    // An empty input still leaves an empty file behind.
    if (nSize > 0) {
        std::fwrite(pData, 1, nSize, pFile);
    }
    std::fclose(pFile);
    return path;
}
