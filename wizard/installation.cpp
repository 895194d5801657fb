#include "wizard/installation.h"

#include <new>

#include "platform/registry.h"

uint32_t ReadDword(HKEY key, const char* name, uint32_t fallback) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != sizeof(DWORD))
        return fallback;
    DWORD value = 0;
    size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

char* ReadPathValue(HKEY key) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, kPathValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return nullptr;
    // One byte more than the reported size, so that a terminator fits even when the stored text
    // ends without one.
    char* path = new (std::nothrow) char[size + 1];
    if (!path) return nullptr;
    if (RegQueryValueExA(key, kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        delete[] path;
        return nullptr;
    }
    path[size] = '\0';
    return path;
}

