/*
 * Reads HKEY_LOCAL_MACHINE through the Win32 registry API. Each call opens its key read-only
 * through the Key guard, which closes the handle when the call returns, so no handle outlives a
 * single read.
 */
#include "Win32Registry.hpp"

#include <windows.h>

namespace zorn::usb {

namespace {

class Key {
public:
    // A failed open leaves a null handle, which every caller treats as a missing key. Copying is
    // deleted so the handle is closed exactly once.
    explicit Key(const std::string& szKey) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szKey.c_str(), 0, KEY_READ, &m_hKey) !=
            ERROR_SUCCESS) {
            m_hKey = nullptr;
        }
    }
    ~Key() {
        if (m_hKey) {
            RegCloseKey(m_hKey);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

} // namespace

bool Win32Registry::KeyExists(const std::string& szKey) {
    return Key(szKey).Get() != nullptr;
}

bool Win32Registry::ReadString(const std::string& szKey, const std::string& szValue,
                               std::string& text) {
    Key key(szKey);
    DWORD dwType = 0;
    DWORD dwSize = 0;
    // The first query only learns the type and byte size. Values other than the three string types
    // are refused.
    if (!key.Get() ||
        RegQueryValueExA(key.Get(), szValue.c_str(), nullptr, &dwType, nullptr, &dwSize) !=
            ERROR_SUCCESS ||
        (dwType != REG_SZ && dwType != REG_MULTI_SZ && dwType != REG_EXPAND_SZ)) {
        return false;
    }
    // Two extra zero bytes keep the text terminated even when the stored value has no trailing
    // NUL.
    std::string buffer(dwSize + 2, '\0');
    if (RegQueryValueExA(key.Get(), szValue.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &dwSize) != ERROR_SUCCESS) {
        return false;
    }
    text = buffer.c_str(); // the first string of a multi-string
    return true;
}

bool Win32Registry::ReadDword(const std::string& szKey, const std::string& szValue,
                              uint32_t& dwValue) {
    Key key(szKey);
    DWORD dwType = 0;
    DWORD dwData = 0;
    DWORD dwSize = sizeof dwData;
    // Only a REG_DWORD is accepted. A failed query or another type returns false and leaves
    // dwValue untouched.
    if (!key.Get() ||
        RegQueryValueExA(key.Get(), szValue.c_str(), nullptr, &dwType,
                         reinterpret_cast<BYTE*>(&dwData), &dwSize) != ERROR_SUCCESS ||
        dwType != REG_DWORD) {
        return false;
    }
    dwValue = dwData;
    return true;
}

std::vector<std::string> Win32Registry::SubkeyNames(const std::string& szKey) {
    std::vector<std::string> names;
    Key key(szKey);
    if (!key.Get()) {
        return names;
    }
    char szName[256];
    // Enumeration stops at the first failing index, and the normal end of the list is one such
    // failure. dwLength comes back as the name length without its terminator.
    for (DWORD i = 0;; ++i) {
        DWORD dwLength = sizeof szName;
        if (RegEnumKeyExA(key.Get(), i, szName, &dwLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(szName, dwLength);
    }
    return names;
}

} // namespace zorn::usb
