#include "wizard/toolkit.h"

#include <dlfcn.h>

void TurnOffToolkitAnimations() {
    // wxGTK has GTK loaded already; looked up at run time, so that neither
    // GTK's headers nor a link of our own to it are needed.
    using GetSettings = void* (*)();
    using SetProperty = void (*)(void* object, const char* name, ...);
    auto getSettings = reinterpret_cast<GetSettings>(::dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    auto setProperty = reinterpret_cast<SetProperty>(::dlsym(RTLD_DEFAULT, "g_object_set"));
    if (getSettings == nullptr || setProperty == nullptr) return;
    void* settings = getSettings();
    if (settings == nullptr) return;
    constexpr int kFalse = 0;  // a gboolean
    setProperty(settings, "gtk-enable-animations", kFalse, static_cast<const char*>(nullptr));
}
