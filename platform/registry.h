// The parts of the Windows registry API that the wizard uses, over a store
// file in the registry's own export format ("REGEDIT4"). The store's path is
// the environment variable HKLM_REGISTRY_FILE, or kDefaultRegistryFile.
// Only HKEY_LOCAL_MACHINE exists. Results follow the Windows API: ERROR_SUCCESS
// (0) or an error code.
#pragma once

#include <cstdint>

using DWORD = uint32_t;
using LONG = int32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using HKEY = struct RegistryKey*;
using PHKEY = HKEY*;

inline constexpr const char* kDefaultRegistryFile = "/var/lib/quorvane-update/hklm.reg";

// The one predefined root key. Not a real handle; closing it does nothing.
extern const HKEY HKEY_LOCAL_MACHINE;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_WRITE_FAULT = 29;

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

// Opens an existing key below hKey (never creates one). KEY_READ needs a
// readable store; KEY_WRITE also needs the right to replace the store file.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// Queries a value (null name or "": the key's default value). type and
// cbData may each be null; with data null only type and size are returned.
// When data is too small: ERROR_MORE_DATA and *cbData set to the size needed.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData);
// Sets a value and replaces the store file atomically, every other line kept.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD cbData);
LONG RegCloseKey(HKEY hKey);
