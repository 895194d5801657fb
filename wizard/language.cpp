#include "wizard/language.h"

#include <wx/translation.h>
#include <wx/uilocale.h>

void SetUpUserLanguage() {
    // No check of the result: without the user's locale the library's texts
    // are English, which is all there is to fall back to.
    wxUILocale::UseDefault();
    wxTranslations* translations = new wxTranslations;
    wxTranslations::Set(translations);  // wx owns it from here on
    translations->AddStdCatalog();
}
