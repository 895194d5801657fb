#include "payload/payload.h"
// Placeholder until the build embeds the payload.
extern "C" const PayloadTable g_fullEditionTable = {0};
extern "C" const PayloadTable g_onlineTable = {0};
extern "C" const PayloadTable g_packEntryTable = {0};
