// An environment variable set for the life of an object: the value it had
// before (or its absence) is put back at the end.
#pragma once

#include <cstdlib>
#include <string>

namespace testenv {

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { Set(value); }
    ~ScopedEnv() {
        if (m_had) ::setenv(m_name, m_old.c_str(), 1); else ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& value) const { ::setenv(m_name, value.c_str(), 1); }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

}  // namespace testenv
