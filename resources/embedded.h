// The bitmap resources built into the executable (bitmaps.S, table.cpp).
#pragma once

#include <cstddef>

#include "platform/resources.h"

// Every embedded resource, under its stored (upper-case) name.
extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;
