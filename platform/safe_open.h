// Opening files by paths that another user may change while the program
// runs: every folder on the way is opened from the one before it, and the
// file from its folder, so that each step works on what was checked, not on
// what a name leads to later.
//
// The link rule: a symbolic link is followed only when its owner is the
// caller (its effective user) or the owner of the file it leads to, the rule
// of the kernel's protected symlinks. Any other link is refused.
#pragma once

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

// Which file a descriptor or a name is: its device and inode.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;  // 0: no file (no inode is numbered 0)

    bool Known() const { return inode != 0; }
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// The identity of what st describes.
FileId IdOf(const struct stat& st);

// The errno of a refusal: a link that the link rule does not let be
// followed (ELOOP, as for a link not followed), or a file that is not a
// regular file, say a FIFO, a device or a socket (kNotRegular).
inline constexpr int kNotRegular = EINVAL;
// Whether errno err tells of a refusal by OpenRegular.
bool IsRefusal(int err);

// Opens the folder that holds the last component of path, walking from the
// root (a relative path: the working folder) one folder at a time, links
// under the link rule; with create, each folder on the way is first made
// in the one above it (mode 0777, narrowed by the umask; an existing one
// simply fails). The descriptor (O_PATH), with *name
// pointing into path at its last component; -1 with errno.
int OpenParentFolder(const char* path, bool create, const char** name);

// Opens the regular file at path with access (O_RDONLY, O_WRONLY or O_RDWR,
// plus O_CREAT | O_EXCL for a new file of mode 0666 under the umask; through
// a link, only the caller's own), without blocking (a FIFO or a device is
// opened O_NONBLOCK, looked at and refused), its folders walked as by
// OpenParentFolder, creating them when createFolders. Fills *st; returns
// the descriptor (O_NONBLOCK set, which a regular file ignores), or -1 with
// errno (see IsRefusal).
int OpenRegular(const char* path, int access, struct stat* st, bool createFolders = false);

// Removes the file id by the name in its own folder that leads to it, when
// path (links under the rule) still leads to that file. True when it is
// gone or path leads to no file; false when path leads to another file or
// the removal fails.
bool RemoveFileAt(const char* path, const FileId& id);
