// Running out of memory in the pack library. One rule: an operation that has
// a failure result reports it through that result (Open -2, AddFile -2, a
// deletion false, a lookup or an enumeration -1, a write -1) and leaves the
// archive as consistent as after any other failure; where there is no such
// result (the constructors, CNameIndex::Insert), the program stops here with
// a message on stderr. Nothing is thrown: allocations use malloc or the
// non-throwing new and are checked.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace packmem {

// Writes "kxPack: out of memory: <what>" to stderr and aborts.
[[noreturn]] void Stop(const char* what);

// new T[count], not initialised when T is a number or a pointer; null when
// memory ran out. Released with delete[].
template <typename T>
T* NewArray(size_t count) {
    return new (std::nothrow) T[count];
}

// A new[] copy of the chars bytes at s with a NUL after them; null when
// memory ran out. Released with delete[].
inline char* NewString(const char* s, size_t chars) {
    char* copy = NewArray<char>(chars + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, s, chars);
    copy[chars] = '\0';
    return copy;
}

}  // namespace packmem
