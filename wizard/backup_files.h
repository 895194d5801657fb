// The file work of the backups and the rollback: every target saved to a
// private temporary copy before anything is written, and put back in place
// from there (the very file, with its mode, owner and links) when a later
// step fails. No GUI here: what is shown about it is the wizard's.
#pragma once

#include "wizard/backup_list.h"

class CPacker;

// Saves the file at path into a new temporary copy named by list's prefix and
// appends its record (one without a copy for a target that is not there, or
// that holds no file to save); false, nothing appended and no copy left, when
// it cannot be saved.
bool SaveFile(const char* path, CBackupList* list);
// Saves the entry name (a table name) of the open pack into a new temporary
// copy and appends its record; true with nothing appended when the pack holds
// no such entry; false, no copy left, when it cannot be saved.
bool SaveEntry(CPacker* packer, const char* name, CBackupList* list);

// Removes the files that the update created, then puts back every saved file
// that it may have changed; each one that fails is marked restoreFailed and
// the rest go on.
void RestoreFiles(CBackupList* list);
// Whether the update may have changed one of list's pack entries.
bool AnyChangedEntry(const CBackupList& list);
// Puts back every changed entry of list into the open pack, and has the pack
// on the disk; packer null (the pack did not open) restores none. Every entry
// not restored is marked restoreFailed.
void RestoreEntries(CPacker* packer, CBackupList* list);
// Puts one saved file back in place from its copy as the rollback does
// (record.changed set), or removes it when it did not exist; false when it
// could not be put back.
bool RestoreSavedFile(const BackupRecord& record);

// Frees every record's strings and removes its copy, except a copy whose
// restore failed (all that is left of the user's file); empties the list.
void DeleteCopies(CBackupList* list);
