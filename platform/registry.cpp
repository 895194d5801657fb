// The registry stand-in: the API of registry.h over the store file, whose
// format regstore.cpp reads and writes.
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/regstore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sysio.h"

// ---- the store file -------------------------------------------------------

const char* RegistryStorePath() {
    const char* env = std::getenv("HKLM_REGISTRY_FILE");
    return (env && *env) ? env : kDefaultRegistryFile;
}

namespace {

constexpr size_t kMaxStoreSize = 64u << 20;  // far beyond any real store; bounds memory


LONG ErrorFromErrno(int err) {
    if (err == ENOENT || err == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    if (err == EACCES || err == EPERM) return ERROR_ACCESS_DENIED;
    return ERROR_READ_FAULT;
}

// Reads the whole store file into *text.
LONG LoadStore(const std::string& path, std::string* text) {
    // Opened without waiting, then looked at: a FIFO or a device at the
    // store's path is no store, and a read of it could wait for ever.
    int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ErrorFromErrno(errno);
    struct stat st;
    bool regular = sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    FILE* f = regular ? sys::fdopen(fd, "rb") : nullptr;
    if (!f) {
        sys::close(fd);
        return regular ? ERROR_READ_FAULT : ERROR_BADDB;
    }
    text->clear();
    char buf[65536];
    LONG result = ERROR_SUCCESS;
    for (;;) {
        size_t n = sys::fread(buf, 1, sizeof buf, f);
        text->append(buf, n);
        if (text->size() > kMaxStoreSize) result = ERROR_BADDB;
        if (n == 0 && !std::feof(f)) result = ERROR_READ_FAULT;
        if (n == 0 || result != ERROR_SUCCESS) break;
    }
    sys::fclose(f);
    return result;
}

// The file that the store's path leads to, every link followed. The store
// is replaced there, in that file's own folder: a link to it stays a link,
// and the rename stays within one folder, so it is atomic.
bool ResolveStore(const std::string& path, std::string* real) {
    char* resolved = sys::realpath(path.c_str());
    if (resolved == nullptr) return false;
    *real = resolved;
    std::free(resolved);
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the caller (its effective ids) may replace the store file that
// path leads to: write access to it and to its folder, where the new copy is
// made and renamed; in a sticky folder the file or the folder must be the
// caller's as well.
bool MayReplace(const std::string& path) {
    std::string real;
    if (!ResolveStore(path, &real)) return false;
    std::string dir = FolderOf(real);
    if (sys::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        sys::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat d, f;
    if (sys::stat(dir.c_str(), &d) != 0 || sys::stat(real.c_str(), &f) != 0) return false;
    uid_t me = ::geteuid();
    return !(d.st_mode & S_ISVTX) || me == 0 || me == d.st_uid || me == f.st_uid;
}

// Gives the new store the old one's owner and group, as far as the caller
// may: only root gives a file away, and a user only to a group of theirs.
// What is refused (EPERM) stays the caller's, who may still write the store.
bool KeepOwner(int fd, const struct stat& old) {
    if (sys::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    if (errno != EPERM) return false;
    return sys::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM;
}

// Replaces the store file at real (no link) with text: a new file beside
// it, written, flushed and given the old one's owner, group and mode, then
// renamed over it. On failure the old file stays as it was and the new one
// is removed.
bool ReplaceStore(const std::string& real, const std::string& text) {
    struct stat st;
    if (sys::stat(real.c_str(), &st) != 0) return false;
    std::vector<char> tmp(real.begin(), real.end());
    const char suffix[] = ".XXXXXX";
    tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);
    int fd = sys::mkstemp(tmp.data());
    if (fd < 0) return false;
    FILE* f = sys::fdopen(fd, "wb");
    if (!f) {
        sys::close(fd);
        sys::remove(tmp.data());
        return false;
    }
    bool ok = sys::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = ok && FlushToDisk(f);
    ok = ok && KeepOwner(::fileno(f), st);  // before the mode: a change of owner clears set-id bits
    ok = (sys::fclose(f) == 0) && ok;
    ok = ok && sys::chmod(tmp.data(), st.st_mode & 07777) == 0;
    ok = ok && sys::rename(tmp.data(), real.c_str()) == 0;
    if (!ok) sys::remove(tmp.data());
    return ok;
}

}  // namespace

// ---- the API --------------------------------------------------------------

// An open key: its full path and the store it was opened in.
struct RegistryKey {
    std::string path;
    std::string store;  // empty for the predefined root: the current store
    bool writable;
};

namespace {
RegistryKey g_localMachine{"HKEY_LOCAL_MACHINE", std::string(), false};

std::string StoreOf(HKEY key) { return key->store.empty() ? RegistryStorePath() : key->store; }
}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD /*options*/, REGSAM samDesired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!hKey) return ERROR_INVALID_HANDLE;
    std::string path = hKey->path;
    if (subKey && *subKey) path += std::string("\\") + subKey;
    std::string store = StoreOf(hKey);
    std::string text;
    LONG rc = LoadStore(store, &text);
    if (rc != ERROR_SUCCESS) return rc;
    if (!regstore::KeyExists(regstore::Parse(text), path)) return ERROR_FILE_NOT_FOUND;
    bool writable = (samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    if (writable && !MayReplace(store)) return ERROR_ACCESS_DENIED;
    *result = new (std::nothrow) RegistryKey{path, store, writable};
    return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    std::string text;
    LONG rc = LoadStore(StoreOf(hKey), &text);
    if (rc != ERROR_SUCCESS) return rc;
    regstore::Store store = regstore::Parse(text);
    const regstore::Value* v = regstore::Find(store, hKey->path, valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD size = static_cast<DWORD>(v->data.size());
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v->data.data(), size);
    }
    if (cbData) *cbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD cbData) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (!hKey->writable) return ERROR_ACCESS_DENIED;
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    std::string name = valueName ? valueName : "";
    // Read and replaced where the path leads now, both from one resolution.
    std::string real;
    if (!ResolveStore(hKey->store, &real)) return ErrorFromErrno(errno);
    std::string text;
    LONG rc = LoadStore(real, &text);
    if (rc != ERROR_SUCCESS) return rc;
    regstore::Store store = regstore::Parse(text);
    if (!store.wellFormed) return ERROR_BADDB;
    if (!regstore::KeyExists(store, hKey->path)) return ERROR_KEY_DELETED;
    // A value that is there keeps the spelling of its name, as on Windows.
    if (const regstore::Value* old = regstore::Find(store, hKey->path, name)) name = old->name;
    std::string line;
    if (!regstore::FormatValue(name, type, data, cbData, &line)) return ERROR_INVALID_PARAMETER;
    std::string updated = regstore::SetValue(text, store, hKey->path, name, line);
    return ReplaceStore(real, updated) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LONG RegCloseKey(HKEY hKey) {
    if (!hKey) return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE) delete hKey;
    return ERROR_SUCCESS;
}
