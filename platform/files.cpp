#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio.h"

namespace crt {

int _mkdir(const char* path) {
    // Folders get the usual 0777 (the umask narrows it), like Windows folders
    // that everybody who may see them may also fill.
    return sys::mkdir(path, 0777);
}

int _chmod(const char* path, int mode) {
    // Only the write permission is ever asked for; without kWriteAttribute there is
    // nothing this platform needs to change.
    if ((mode & kWriteAttribute) == 0) return 0;
    struct stat st;
    if (sys::stat(path, &st) != 0) return -1;
    return sys::chmod(path, (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace crt

namespace {

constexpr const char* kFallbackTempFolder = "/tmp";

// Whether no one but the caller and root may change what the folder holds:
// it is one of theirs, and nobody else may write to it, or it is sticky
// (then each may rename or remove only their own entries).
bool OnlyOursToChange(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The backups are opened again by name at rollback, so another user must not
// be able to swap them in between: neither in their folder nor, by renaming
// a folder on the way and putting one of theirs in its place, above it.
// real is absolute and has no links.
bool IsPrivateFolder(const std::string& real) {
    for (std::string dir = real;;) {
        struct stat st;
        if (sys::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OnlyOursToChange(st)) return false;
        size_t slash = dir.rfind('/');
        if (slash == 0 && dir.size() == 1) return true;
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

}  // namespace

std::string TempFolder() {
    const char* tmp = std::getenv("TMP");
    if (tmp == nullptr || *tmp == '\0') return kFallbackTempFolder;
    char* resolved = sys::realpath(tmp);
    if (resolved == nullptr) return kFallbackTempFolder;
    std::string folder = resolved;
    std::free(resolved);
    return IsPrivateFolder(folder) ? folder : kFallbackTempFolder;
}

FILE* CreateTempFile(const char* prefix, char** pathOut) {
    *pathOut = nullptr;
    const std::string folder = TempFolder();
    bool slash = !folder.empty() && folder.back() == '/';
    size_t size = folder.size() + 1 + std::strlen(prefix) + 6 + 1;
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) return nullptr;
    std::strcpy(path, folder.c_str());
    if (!slash) std::strcat(path, "/");
    std::strcat(path, prefix);
    std::strcat(path, "XXXXXX");

    // mkstemp creates the file exclusively with mode 0600, and the stream is
    // made on that very descriptor: no name exists that another process could
    // take over between creation and opening.
    int fd = sys::mkstemp(path);
    if (fd < 0) {
        std::free(path);
        return nullptr;
    }
    FILE* stream = sys::fdopen(fd, "wb");
    if (stream == nullptr) {
        int saved = errno;
        sys::close(fd);
        sys::remove(path);
        std::free(path);
        errno = saved;
        return nullptr;
    }
    *pathOut = path;
    return stream;
}

bool FlushToDisk(FILE* stream) {
    return sys::fflush(stream) == 0 && sys::fsync(::fileno(stream)) == 0;
}
