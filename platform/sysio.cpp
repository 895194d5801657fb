/*
 * Routes each file-system call through sys:: wrappers so a test plan can fail, delay or kill the
 * process at a chosen call. A wrapper that can fail first calls Fails. Fails runs the one pending
 * BeforeCall hook, bumps the global call count, raises SIGKILL at the planned count, and then
 * decides whether to fail. The count it uses is the total, or under a call or path filter the
 * count of matching calls. A failed call sets errno and returns the call's error value, and the
 * real call is not made. The plan and the hook are process-wide globals set by sys::fault and
 * cleared by Reset.
 */
#include "platform/sysio.h"
#include "platform/sysio_fault.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <csignal>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The calls field counts every failable call since Reset, whether a filter matches it or not, and
// killAt is compared with that total.
struct FaultPlan {
    unsigned long calls = 0;
    unsigned long failAt = 0;  // 0: no failure planned
    // When set, every counted call from failAt on fails; when clear, only the call numbered failAt
    // fails.
    bool persistent = false;
    int err = 0;
    const char* lastFailed = nullptr;  // name of the call last failed
    // With a filter, only the calls it names are counted towards failAt.
    std::string onlyPath;              // calls on this path
    std::string onlyCall;              // calls of this name
    // The matching calls seen since the plan was set; whenever either filter is set, this replaces
    // calls as the counter compared with failAt.
    unsigned long matched = 0;
    unsigned long killAt = 0;          // 0: the process is not killed
};
FaultPlan g_plan;

// A single pending action, run before the at-th call that matches call and path; matched counts
// those calls apart from the failure plan.
struct CallHook {
    std::string call, path;  // empty: any
    unsigned long at = 0, matched = 0;
    std::function<void()> action;
};
CallHook g_hook;

void RunHook(const char* call, const char* path) {
    if (!g_hook.action) return;
    if (!g_hook.call.empty() && g_hook.call != call) return;
    if (!g_hook.path.empty() && (path == nullptr || g_hook.path != path)) return;
    if (++g_hook.matched != g_hook.at) return;
    // The action is taken out and cleared before it runs, so it fires once. An action that itself
    // goes through the seam does not re-enter it, and a new hook it installs with BeforeCall is
    // not lost.
    std::function<void()> action = std::move(g_hook.action);
    g_hook.action = nullptr;
    action();
}

bool Matches(const char* call, const char* path) {
    if (!g_plan.onlyCall.empty() && g_plan.onlyCall != call) return false;
    // A call made without a path, such as fread, never matches a path filter.
    return g_plan.onlyPath.empty() || (path != nullptr && g_plan.onlyPath == path);
}

// The full path of name in the folder dirFd is open on, for a path filter
// only (the kernel's name of the folder); name itself when none is set or
// the folder's name cannot be had.
std::string PathAt(int dirFd, const char* name) {
    // The readlink is paid only when some path filter is set; an absolute name is already its own
    // full path.
    if ((g_plan.onlyPath.empty() && g_hook.path.empty()) || name[0] == '/') return name;
    std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    char folder[4096];
    // AT_FDCWD has no entry under /proc/self/fd, so a name relative to the working folder comes
    // back unchanged; ::readlink is called directly, so this lookup is never counted.
    ssize_t n = dirFd == AT_FDCWD ? -1 : ::readlink(link.c_str(), folder, sizeof folder);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof folder) return name;
    std::string path(folder, static_cast<size_t>(n));
    // The root reads as "/", so name "a" there gives "/a" rather than "//a"; a folder "/tmp" gives
    // "/tmp/a".
    return (path == "/" ? path : path + "/") + name;
}

// Counts one failable call; true (with errno set) when the plan fails it.
bool Fails(const char* call, const char* path = nullptr) {
    // The hook runs before counting, even for a call that then fails, and its count is independent
    // of the plan's.
    RunHook(call, path);
    ++g_plan.calls;
    // This is checked before failAt, so KillAt works with no failure planned; the kill number is
    // the total count and ignores filters.
    if (g_plan.killAt != 0 && g_plan.calls == g_plan.killAt) ::raise(SIGKILL);
    if (g_plan.failAt == 0) return false;
    bool filtered = !g_plan.onlyPath.empty() || !g_plan.onlyCall.empty();
    if (filtered && !Matches(call, path)) return false;
    unsigned long n = filtered ? ++g_plan.matched : g_plan.calls;
    // For example, FailOnlyAt("openat", nullptr, 2, EACCES) fails only the second openat, whatever
    // other calls come between; FailFrom(3, EIO) fails call 3 and every later failable call.
    bool fail = g_plan.persistent ? n >= g_plan.failAt : n == g_plan.failAt;
    if (fail) {
        errno = g_plan.err;
        // Every wrapper passes a string literal, so this pointer stays valid after the call
        // returns.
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

// Seeks and tells bypass Fails and are never counted, so they do not shift the call numbers a plan
// refers to.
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

DIR* opendir(const char* path) {
    return Fails("opendir", path) ? nullptr : ::opendir(path);
}

struct dirent* readdir(DIR* dir) { return ::readdir(dir); }

int closedir(DIR* dir) { return ::closedir(dir); }

int stat(const char* path, struct stat* st) {
    return Fails("stat", path) ? -1 : ::stat(path, st);
}

int lstat(const char* path, struct stat* st) {
    return Fails("lstat", path) ? -1 : ::lstat(path, st);
}

char* realpath(const char* path) {
    return Fails("realpath", path) ? nullptr : ::realpath(path, nullptr);
}

int statvfs(const char* path, struct statvfs* fs) {
    return Fails("statvfs", path) ? -1 : ::statvfs(path, fs);
}

int flock(int fd, int operation) {
    return Fails("flock") ? -1 : ::flock(fd, operation);
}

ssize_t copy_file_range(int fdIn, int64_t* offsetIn, int fdOut, int64_t* offsetOut, size_t length,
                        unsigned flags) {
    if (Fails("copy_file_range")) return -1;
    // The reinterpret_casts below rely on int64_t and off64_t having the same size.
    static_assert(sizeof(off64_t) == sizeof(int64_t), "64-bit file offsets");
    return ::copy_file_range(fdIn, reinterpret_cast<off64_t*>(offsetIn), fdOut,
                             reinterpret_cast<off64_t*>(offsetOut), length, flags);
}

int open(const char* path, int flags, mode_t mode) {
    return Fails("open", path) ? -1 : ::open(path, flags, mode);
}

int openat(int dirFd, const char* name, int flags, mode_t mode) {
    // PathAt is built before Fails decides, so with a path filter set even an openat that is not
    // failed costs one readlink.
    return Fails("openat", PathAt(dirFd, name).c_str()) ? -1 : ::openat(dirFd, name, flags, mode);
}

int mkdirat(int dirFd, const char* name, mode_t mode) {
    return Fails("mkdirat", PathAt(dirFd, name).c_str()) ? -1 : ::mkdirat(dirFd, name, mode);
}

int unlinkat(int dirFd, const char* name, int flags) {
    return Fails("unlinkat", PathAt(dirFd, name).c_str()) ? -1 : ::unlinkat(dirFd, name, flags);
}

int fchmod(int fd, mode_t mode) {
    return Fails("fchmod") ? -1 : ::fchmod(fd, mode);
}

int fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int fstatat(int dirFd, const char* name, struct stat* st, int flags) {
    return Fails("fstatat", PathAt(dirFd, name).c_str()) ? -1 : ::fstatat(dirFd, name, st, flags);
}

int faccessat(int dirFd, const char* name, int mode, int flags) {
    return Fails("faccessat", PathAt(dirFd, name).c_str()) ? -1 : ::faccessat(dirFd, name, mode, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); }

FILE* fdopen(int fd, const char* mode) { return ::fdopen(fd, mode); }

int close(int fd) { return ::close(fd); }

}  // namespace sys

namespace sys::fault {

void FailOnlyAt(const char* call, const char* path, unsigned long k, int err) {
    // Leaves calls untouched, so an unfiltered k is a number counted since Reset, not since this
    // call; with a filter, matched restarts at 0 and k counts matching calls from now.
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
// A null call and a null path leave both filters empty, so k is compared with the total count.
void FailAt(unsigned long k, int err) { FailOnlyAt(nullptr, nullptr, k, err); }
void FailFrom(unsigned long k, int err) { FailOnlyFrom(nullptr, nullptr, k, err); }
void BeforeCall(const char* call, const char* path, unsigned long k, std::function<void()> action) {
    // Replaces any pending hook, and its match count starts again at 0.
    g_hook = CallHook{call != nullptr ? call : "", path != nullptr ? path : "", k, 0, std::move(action)};
}
void KillAt(unsigned long k) { g_plan.killAt = k; }
void Reset() {
    // Also drops the kill plan and the hook, and restarts the call count at 0.
    g_plan = FaultPlan{};
    g_hook = CallHook{};
}
unsigned long Calls() { return g_plan.calls; }
const char* LastFailed() { return g_plan.lastFailed; }

}  // namespace sys::fault
