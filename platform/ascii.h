// Case of the ASCII letters a-z and A-Z only, as the C runtime has it in the
// default "C" locale: every other byte, those of code page 1252 included, is
// left as it is. Branch-free, so that loops over a string vectorise.
#pragma once

namespace ascii {

inline char ToUpper(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(u - ((static_cast<unsigned char>(u - 'a') < 26) << 5));
}

inline char ToLower(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return static_cast<char>(u + ((static_cast<unsigned char>(u - 'A') < 26) << 5));
}

}  // namespace ascii
