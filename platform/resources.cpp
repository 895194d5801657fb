/*
 * Finds a resource by a linear scan of the table, comparing each stored name with the wanted one
 * letter by letter after ASCII upper-casing.
 */
#include "platform/resources.h"

#include "platform/ascii.h"

namespace {

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (ascii::ToUpper(*a) != ascii::ToUpper(*b)) return false;
    }
    // The names are equal only when both ended together: "ab" against "abc" stops at a NUL facing
    // 'c' and fails.
    return *a == *b;
}

}  // namespace

const EmbeddedResource* FindResource(const EmbeddedResource* table, size_t count,
                                     const char* name) {
    if (table == nullptr || name == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (table[i].name != nullptr && SameNameIgnoringCase(table[i].name, name)) return &table[i];
    }
    return nullptr;
}
