#include "wizard/toolkit.h"

#include <dlfcn.h>
#include <wx/window.h>

namespace {

constexpr int kFalse = 0;  // a gboolean

// A function of the GTK or GLib that wxGTK has loaded already; looked up at
// run time, so that neither their headers nor a link of our own to them are
// needed. Null where they are not there.
template <typename Function>
Function Toolkit(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void TurnOffToolkitAnimations() {
    using GetSettings = void* (*)();
    using SetProperty = void (*)(void* object, const char* name, ...);
    auto getSettings = Toolkit<GetSettings>("gtk_settings_get_default");
    auto setProperty = Toolkit<SetProperty>("g_object_set");
    if (getSettings == nullptr || setProperty == nullptr) return;
    void* settings = getSettings();
    if (settings == nullptr) return;
    setProperty(settings, "gtk-enable-animations", kFalse, static_cast<const char*>(nullptr));
}

void ShowScrollBarsAlways(wxWindow* window) {
    using GetType = unsigned long (*)();
    using IsA = int (*)(void* instance, unsigned long type);
    using SetOverlay = void (*)(void* scrolled, int overlay);
    auto scrolledType = Toolkit<GetType>("gtk_scrolled_window_get_type");
    auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
    auto setOverlay = Toolkit<SetOverlay>("gtk_scrolled_window_set_overlay_scrolling");
    // A multi-line text field's widget is the scrolled window around its view.
    void* widget = window->GetHandle();
    if (scrolledType == nullptr || isA == nullptr || setOverlay == nullptr || widget == nullptr) return;
    if (isA(widget, scrolledType()) != 0) setOverlay(widget, kFalse);
}
