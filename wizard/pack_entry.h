// Replacing one entry of an open pack by a payload's or a saved copy's
// bytes: the one way both the install and the rollback do it. No GUI here.
#pragma once

#include <cstdint>

class CPacker;

// When the entry that the pack holds under the name goes.
enum class EntryInPlace {
    // Deleted before the add, as the install replaces entries: a failed add
    // then leaves none, which the rollback that follows puts back.
    kDeletedFirst,
    // Deleted only once the add has succeeded, as the rollback restores
    // them: a failed add leaves an entry behind rather than none.
    kDeletedAfterAdd,
};

// Adds size bytes at data to the open pack as the entry of the table name
// (under the folder entry named by the text before its last backslash, at the
// root when the pack has none or the name has no folder part) in place of
// the entry of that name. False when the name does not fit the entry-name
// buffer (then nothing changed), the add fails, or the entry in place is to
// go after the add and is not deleted.
bool ReplacePackEntry(CPacker* packer, const char* name, const void* data, uint32_t size, EntryInPlace order);
