// The user's language for what the library itself shows: the stock buttons
// of the message boxes ("Sí", "No", "Aceptar" under a Spanish locale). The
// program's own texts are fixed Spanish and do not depend on it.
#pragma once

// Sets up the user's locale (LANG, LC_ALL, LC_MESSAGES) and wx's own
// translations for it; under C/POSIX, or a locale that is not installed,
// the library's texts stay English. Call once, before any window is made.
void SetUpUserLanguage();
