// The wizard's pictures, loaded from the bitmaps embedded in the executable.
#pragma once

#include <wx/bitmap.h>

// A new bitmap holding the embedded BMP resource of that name (case ignored:
// "Saludo", "Header", "Line"); wxNullBitmap when there is none or it does not
// decode.
wxBitmap LoadBitmapResource(const char* name);
