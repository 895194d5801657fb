// The installation as the registry records it: the two product keys, the
// values the wizard reads and writes, and the version this update brings.
// "Ver" holds the major version in its high 16 bits and the minor version in
// its low 16 bits, "Rev" the build: 0x00010001 and 8 are 1.1.8.
#pragma once

#include <cstdint>

#include "platform/windows_types.h"

inline constexpr const char* kOnlineKey = "SOFTWARE\\Keldrin\\Quorvane on-line";
inline constexpr const char* kFullEditionKey = "SOFTWARE\\Keldrin\\Quorvane VELMORA";
inline constexpr const char* kPathValue = "Path";  // REG_SZ, the product's folder
inline constexpr const char* kVersionValue = "Ver";  // REG_DWORD
inline constexpr const char* kBuildValue = "Rev";    // REG_DWORD

inline constexpr uint32_t kLowestVersion = 0x00010000;  // 1.0, any build; also what an absent "Ver" means
inline constexpr uint32_t kNewVersion = 0x00010001;     // 1.1 ...
inline constexpr uint32_t kNewBuild = 8;                // ... .8

// A 32-bit value of an open key; fallback when it is absent or is no 4-byte
// REG_DWORD.
uint32_t ReadDword(HKEY key, const char* name, uint32_t fallback);
// key's "Path" as a new[] NUL-terminated string, whether or not the stored
// text has its terminator; null when absent or not a REG_SZ.
char* ReadPathValue(HKEY key);
