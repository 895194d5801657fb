#include "wizard/pack_entry.h"

#include <cstring>

#include "pack/packer.h"
#include "wizard/paths.h"

namespace {

constexpr int32_t kAtTheRoot = -1;  // AddFile's parent for an entry at the root

// Adds the entry named by g_entryName under its folder entry; false when the
// add fails. The folder entry is open only while the entry is added.
bool AddUnderFolder(CPacker* packer, const void* data, uint32_t size) {
    char* split = std::strrchr(g_entryName, kNameSeparator);
    if (split == nullptr) return packer->AddFile(g_entryName, kAtTheRoot, data, size) >= 0;
    *split = '\0';
    int32_t folder = packer->OpenEntry(g_entryName);  // -1, the root, when the pack has none
    bool added = packer->AddFile(split + 1, folder, data, size) >= 0;
    packer->CloseEntry(folder);
    return added;
}

}  // namespace

bool ReplacePackEntry(CPacker* packer, const char* name, const void* data, uint32_t size, EntryInPlace order) {
    if (!CopyToBuffer(g_entryName, name)) return false;
    int32_t inPlace = packer->FindEntry(name);
    // Deleted first, its result is not looked at: a name that the pack does
    // not hold yet deletes nothing, and only the add decides.
    if (order == EntryInPlace::kDeletedFirst) packer->DeleteEntry(inPlace);
    if (!AddUnderFolder(packer, data, size)) return false;
    return order == EntryInPlace::kDeletedFirst || inPlace < 0 || packer->DeleteEntry(inPlace);
}
