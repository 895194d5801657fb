#include "wizard/bitmaps.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "resources/embedded.h"

wxBitmap LoadBitmapResource(const char* name) {
    const EmbeddedResource* res = FindResource(kEmbeddedResources, kEmbeddedResourceCount, name);
    if (res == nullptr) return wxNullBitmap;
    wxMemoryInputStream in(res->data, *res->size);
    wxImage image;
    // The BMP handler is built into wx; no handler registration needed.
    if (!image.LoadFile(in, wxBITMAP_TYPE_BMP)) return wxNullBitmap;
    return wxBitmap(image);
}
