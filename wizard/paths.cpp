/*
 * Holds the shared path buffers and fills them whole or not at all: each function either writes a
 * complete NUL-terminated result or leaves the empty string and returns false.
 */
#include "wizard/paths.h"

#include <cstring>

char g_targetPath[kPathBufferSize];
char g_targetFolder[kPathBufferSize];
char g_folderPrefix[kPathBufferSize];
char g_packPath[kPathBufferSize];
char g_entryName[kPathBufferSize];

bool JoinPath(char* buffer, const char* folder, const char* name) {
    const size_t folderLength = std::strlen(folder);
    const size_t nameLength = std::strlen(name);
    // An empty folder would turn the name into a path from the root.
    const bool addSeparator = folderLength > 0 && folder[folderLength - 1] != kPathSeparator;
    // For folder "/opt/q" and name "a\b.txt", folderLength is 6 and a separator is added, so
    // nameStart is 7 and the result is "/opt/q/a/b.txt". folderLength below the buffer size keeps
    // nameStart at most kPathBufferSize, so the size check's subtraction cannot wrap.
    const size_t nameStart = folderLength + (addSeparator ? 1 : 0);
    // Compared by subtraction so that no sum of lengths can overflow.
    if (folderLength == 0 || folderLength >= kPathBufferSize ||
        nameLength >= kPathBufferSize - nameStart) {
        buffer[0] = '\0';
        return false;
    }
    // The copy uses memmove because folder may be buffer itself.
    std::memmove(buffer, folder, folderLength);
    if (addSeparator) {
        buffer[folderLength] = kPathSeparator;
    }
    for (size_t i = 0; i < nameLength; ++i) {
        buffer[nameStart + i] = name[i] == kNameSeparator ? kPathSeparator : name[i];
    }
    buffer[nameStart + nameLength] = '\0';
    return true;
}

bool CopyToBuffer(char* buffer, const char* text) {
    const size_t length = std::strlen(text);
    if (length >= kPathBufferSize) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}
