// The box that tells the user which targets a rollback could not put back.
#pragma once

#include <cstdint>

#include "wizard/backup_list.h"

// Lists the count records whose restore failed, with their kept copies, in
// the rollback's box; false, showing nothing, when there are none.
bool ShowKeptCopies(const BackupRecord* records, uint32_t count);
