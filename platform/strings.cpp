#include "platform/strings.h"

namespace crt {

const char* _splitpath_last(const char* path) {
    const char* last = path;
    // A drive is a letter and a colon at the very start only.
    char first = path[0];
    if (((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && path[1] == ':') last = path + 2;
    for (const char* p = last; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') last = p + 1;
    }
    return last;
}

}  // namespace crt
