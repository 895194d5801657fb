// The parts of the Windows registry API that the wizard uses, over a store
// file in the registry's own export format (regstore.h). The store's path is
// the environment variable HKLM_REGISTRY_FILE, or kDefaultRegistryFile.
// Only HKEY_LOCAL_MACHINE exists. Results follow the Windows API: ERROR_SUCCESS
// (0) or an error code.
#pragma once

#include "platform/windows_types.h"

inline constexpr const char* kDefaultRegistryFile = "/var/lib/quorvane-update/hklm.reg";

// The store file's path, as every call here uses it.
const char* RegistryStorePath();

// The one predefined root key. Not a real handle; closing it does nothing.
extern const HKEY HKEY_LOCAL_MACHINE;

// Opens an existing key below hKey (never creates one). KEY_READ needs a
// readable store; KEY_WRITE also needs the right to replace the store file.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// Queries a value (null name or "": the key's default value). type and
// cbData may each be null; with data null only type and size are returned.
// When data is too small: ERROR_MORE_DATA and *cbData set to the size needed.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData);
// Sets a value and replaces the store file atomically, every other line kept.
// When the store's path is a symbolic link, the file it leads to is replaced
// (in its own folder) and the link stays; the new file keeps the old one's
// mode, and its owner and group as far as the process may set them.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD cbData);
LONG RegCloseKey(HKEY hKey);
