// Free space of a folder's file system, as Windows reports it.
#pragma once

#include <cstdint>

#include "platform/windows_types.h"  // BOOL, LPCSTR

struct ULARGE_INTEGER {
    uint64_t QuadPart;
};

// Bytes an unprivileged user may still write on the file system of the folder
// (freeBytesAvailableToCaller), its size and its free bytes; any pointer may
// be null. FALSE (0) when the folder cannot be queried (e.g. it does not exist).
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);
