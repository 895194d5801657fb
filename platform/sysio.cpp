#include "platform/sysio.h"
#include "platform/sysio_fault.h"

#include <cerrno>
#include <cstdlib>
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
};
FaultPlan g_plan;

// Counts one failable call; true (with errno set) when the plan fails it.
bool Fails(const char* call) {
    ++g_plan.calls;
    if (g_plan.failAt == 0) return false;
    bool fail = g_plan.persistent ? g_plan.calls >= g_plan.failAt : g_plan.calls == g_plan.failAt;
    if (fail) {
        errno = g_plan.err;
        g_plan.lastFailed = call;
    }
    return fail;
}

}  // namespace

namespace sys {

FILE* fopen(const char* path, const char* mode) {
    return Fails("fopen") ? nullptr : std::fopen(path, mode);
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

int remove(const char* path) {
    return Fails("remove") ? -1 : std::remove(path);
}

int rename(const char* from, const char* to) {
    return Fails("rename") ? -1 : std::rename(from, to);
}

int mkdir(const char* path, mode_t mode) {
    return Fails("mkdir") ? -1 : ::mkdir(path, mode);
}

int chmod(const char* path, mode_t mode) {
    return Fails("chmod") ? -1 : ::chmod(path, mode);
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

void FailAt(unsigned long k, int err) { g_plan.failAt = k; g_plan.persistent = false; g_plan.err = err; }
void FailFrom(unsigned long k, int err) { g_plan.failAt = k; g_plan.persistent = true; g_plan.err = err; }
void Reset() { g_plan = FaultPlan{}; }
unsigned long Calls() { return g_plan.calls; }
const char* LastFailed() { return g_plan.lastFailed; }

}  // namespace sys::fault
