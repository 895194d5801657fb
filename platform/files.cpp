#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sysio.h"

int _mkdir(const char* path) {
    // Folders get the usual 0777 (the umask narrows it), like Windows folders
    // that everybody who may see them may also fill.
    return sys::mkdir(path, 0777);
}

int _chmod(const char* path, int mode) {
    // Only the write permission is ever asked for; without _S_IWRITE there is
    // nothing this platform needs to change.
    if ((mode & _S_IWRITE) == 0) return 0;
    struct stat st;
    if (::stat(path, &st) != 0) return -1;
    return sys::chmod(path, (st.st_mode & 07777) | S_IWUSR);
}

namespace {

// The folder for temporary files: TMP when it names an existing folder.
const char* TempFolder() {
    const char* tmp = std::getenv("TMP");
    struct stat st;
    if (tmp != nullptr && *tmp != '\0' && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) return tmp;
    return "/tmp";
}

}  // namespace

FILE* CreateTempFile(const char* prefix, char** pathOut) {
    *pathOut = nullptr;
    const char* folder = TempFolder();
    size_t folderLength = std::strlen(folder);
    bool slash = folderLength > 0 && folder[folderLength - 1] == '/';
    size_t size = folderLength + 1 + std::strlen(prefix) + 6 + 1;
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr) return nullptr;
    std::strcpy(path, folder);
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
    FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        int saved = errno;
        ::close(fd);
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
