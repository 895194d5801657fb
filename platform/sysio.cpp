#include "platform/sysio.h"
#include "platform/sysio_fault.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FaultPlan {
    unsigned long calls = 0;
    unsigned long failAt = 0;  // 0: no failure planned
    bool persistent = false;
    int err = 0;
    const char* lastFailed = nullptr;  // name of the call last failed
    // With a filter, only the calls it names are counted towards failAt.
    std::string onlyPath;              // calls on this path
    std::string onlyCall;              // calls of this name
    unsigned long matched = 0;
};
FaultPlan g_plan;

bool Matches(const char* call, const char* path) {
    if (!g_plan.onlyCall.empty() && g_plan.onlyCall != call) return false;
    return g_plan.onlyPath.empty() || (path != nullptr && g_plan.onlyPath == path);
}

// Counts one failable call; true (with errno set) when the plan fails it.
bool Fails(const char* call, const char* path = nullptr) {
    ++g_plan.calls;
    if (g_plan.failAt == 0) return false;
    bool filtered = !g_plan.onlyPath.empty() || !g_plan.onlyCall.empty();
    if (filtered && !Matches(call, path)) return false;
    unsigned long n = filtered ? ++g_plan.matched : g_plan.calls;
    bool fail = g_plan.persistent ? n >= g_plan.failAt : n == g_plan.failAt;
    if (fail) {
        errno = g_plan.err;
        g_plan.lastFailed = call;
    }
    return fail;
}

}  // namespace

namespace sys {

FILE* fopen(const char* path, const char* mode) {
    return Fails("fopen", path) ? nullptr : std::fopen(path, mode);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    return Fails("fread") ? 0 : std::fread(buffer, size, count, stream);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    return Fails("fwrite") ? 0 : std::fwrite(buffer, size, count, stream);
}

int fflush(FILE* stream) {
    return Fails("fflush") ? EOF : std::fflush(stream);
}

int fclose(FILE* stream) {
    if (Fails("fclose")) {
        // A failed close still releases the stream; what was buffered is lost.
        std::fclose(stream);
        return EOF;
    }
    return std::fclose(stream);
}

int fseek(FILE* stream, int64_t offset, int whence) {
    return ::fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t ftell(FILE* stream) {
    return static_cast<int64_t>(::ftello(stream));
}

int64_t seekData(FILE* stream, int64_t offset) {
    return static_cast<int64_t>(::lseek(::fileno(stream), static_cast<off_t>(offset), SEEK_DATA));
}

int remove(const char* path) {
    return Fails("remove", path) ? -1 : std::remove(path);
}

int rename(const char* from, const char* to) {
    return Fails("rename", from) ? -1 : std::rename(from, to);
}

int mkdir(const char* path, mode_t mode) {
    return Fails("mkdir", path) ? -1 : ::mkdir(path, mode);
}

int chmod(const char* path, mode_t mode) {
    return Fails("chmod", path) ? -1 : ::chmod(path, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
    return Fails("chown", path) ? -1 : ::chown(path, owner, group);
}

int fchown(int fd, uid_t owner, gid_t group) {
    return Fails("fchown") ? -1 : ::fchown(fd, owner, group);
}

int ftruncate(int fd, int64_t length) {
    return Fails("ftruncate") ? -1 : ::ftruncate(fd, static_cast<off_t>(length));
}

int fsync(int fd) {
    return Fails("fsync") ? -1 : ::fsync(fd);
}

int mkstemp(char* pathTemplate) {
    return Fails("mkstemp") ? -1 : ::mkstemp(pathTemplate);
}

ssize_t copy_file_range(int fdIn, int64_t* offsetIn, int fdOut, int64_t* offsetOut, size_t length,
                        unsigned flags) {
    if (Fails("copy_file_range")) return -1;
    static_assert(sizeof(off64_t) == sizeof(int64_t), "64-bit file offsets");
    return ::copy_file_range(fdIn, reinterpret_cast<off64_t*>(offsetIn), fdOut,
                             reinterpret_cast<off64_t*>(offsetOut), length, flags);
}

}  // namespace sys

namespace sys::fault {

void FailOnlyAt(const char* call, const char* path, unsigned long k, int err) {
    g_plan.failAt = k;
    g_plan.persistent = false;
    g_plan.err = err;
    g_plan.onlyCall = call != nullptr ? call : "";
    g_plan.onlyPath = path != nullptr ? path : "";
    g_plan.matched = 0;
}
void FailOnlyFrom(const char* call, const char* path, unsigned long k, int err) {
    FailOnlyAt(call, path, k, err);
    g_plan.persistent = true;
}
void FailAt(unsigned long k, int err) { FailOnlyAt(nullptr, nullptr, k, err); }
void FailFrom(unsigned long k, int err) { FailOnlyFrom(nullptr, nullptr, k, err); }
void Reset() { g_plan = FaultPlan{}; }
unsigned long Calls() { return g_plan.calls; }
const char* LastFailed() { return g_plan.lastFailed; }

}  // namespace sys::fault
