/*
 * Keeps the record array: the destructor frees the array alone, and Append grows it by growthStep
 * records when it is full, copying the records already held.
 */
#include "wizard/backup_list.h"

CBackupList::~CBackupList() {
    delete[] records;
    records = nullptr;
    capacity = 0;
    recordCount = 0;
}

void CBackupList::Append(const BackupRecord& record) {
    if (recordCount >= capacity) {
        capacity += static_cast<uint32_t>(growthStep);
        // With growthStep 10, the first Append makes room for 10, and the eleventh finds
        // recordCount 10 equal to capacity and grows it to 20.
        BackupRecord* grown = new BackupRecord[capacity];
        for (uint32_t i = 0; i < recordCount; ++i) grown[i] = records[i];
        delete[] records;
        records = grown;
    }
    records[recordCount++] = record;
}
