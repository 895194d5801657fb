// The C runtime's string helpers that the pack archive relies on.
#pragma once

// Upper-cases the ASCII letters a to z in place (as in the default "C"
// locale; every other byte unchanged) and returns s.
char* _strupr(char* s);
