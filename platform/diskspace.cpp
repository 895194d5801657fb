#include "platform/diskspace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/sysio.h"

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
    // As on Windows, only a folder can be asked (null: the current one).
    const char* dir = directoryName ? directoryName : ".";
    struct stat st;
    struct statvfs fs;
    if (sys::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || sys::statvfs(dir, &fs) != 0) return 0;
    const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // f_bavail leaves out the blocks reserved for root: what a user may still write.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = uint64_t(fs.f_bavail) * unit;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = uint64_t(fs.f_blocks) * unit;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = uint64_t(fs.f_bfree) * unit;
    return 1;
}
