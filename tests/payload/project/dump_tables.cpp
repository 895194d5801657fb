// Prints each table as "count" then "name size bytes" per record.
#include "payload/payload.h"

#include <cstdio>
#include <initializer_list>

int main() {
    for (const PayloadTable* table : {&g_fullEditionTable, &g_onlineTable, &g_packEntryTable}) {
        std::printf("%u\n", table->count);
        for (uint32_t i = 0; i < table->count; ++i) {
            const PayloadFile& file = (*table)[i];
            std::printf("%s %u ", file.name, file.size);
            std::fwrite(file.data, 1, file.size, stdout);
            std::printf("\n");
        }
    }
    return 0;
}
