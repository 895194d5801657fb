// Expectations shared by the install tests: the exact failure texts, the
// tiny test installation, and comparisons of snapshots.
#pragma once

#include <string>
#include <vector>

#include "tests/wizard/install_sandbox.h"

namespace installtest {

// The install's four failure messages, exactly as shown: the backup failure,
// a file that is not written, the pack update, the registry write.
extern const char* const kCheckDisk;
std::string BackupFailureText();
extern const char* const kOtherUpdateText;  // while another wizard updates the installation
std::string WriteFailureText(const std::string& path);
std::string PackFailureText();
std::string RegistryFailureText();
extern const char* const kSuccess;
extern const char* const kSuccessCaption;
extern const char* const kKeptHeading;  // the first line of the kept-copies box

// The installation the tiny payload is tested on: existing targets of the
// three chunk-size edges, an empty one, read-only ones, one missing; a pack
// with an empty entry, a 32,769-byte one and one the update does not touch.
Layout TinyLayout();

// What a complete update makes of the installation in before, by the linked
// payload tables.
Snapshot Updated(const Snapshot& before);

// Differences between what the user had (before) and what is there now
// (after), one line each; empty when nothing was lost. Pack entries that were
// not there before may stay; a file or entry whose restore failed counts as
// kept when its old bytes are in a temporary copy named in keptMessage.
// Files present after but not before (created by the update) are reported
// unless allowCreated.
std::vector<std::string> Losses(const Snapshot& before, const Snapshot& after,
                                const std::string& keptMessage, bool allowCreated);
// Differences between two snapshots, files and entries both, one line each.
std::vector<std::string> Differences(const Snapshot& expected, const Snapshot& actual);

// The flushes of the undo record before the first change: the record and
// its folder, once as the copies begin and once they are made.
constexpr unsigned long kUndoRecordFlushes = 4;
// The openings of demo.kxp before the pack step's own: the backups' and the
// undo record's.
constexpr unsigned long kPackOpensBeforeItsStep = 2;
// Fails the k-th fsync of the run after the undo record's (EIO): each written
// file, then demo.kxp, has one; the rollback's come after.
Fault FailFlush(unsigned long k);
// The k of demo.kxp's flush: all file targets are flushed before it.
unsigned long PackFlushCall();

// The lines, each followed by a line feed ("" for none), for readable failures.
std::string Join(const std::vector<std::string>& lines);

// A run that completed: the one success box, the dialog closed, the overall
// gauge at 6 and the step gauge at the end of the pack-entry table.
void ExpectCompleteSuccess(const Outcome& run);

}  // namespace installtest
