// An environment variable set for the life of an object: the value it had
// before (or its absence) is put back at the end.
#pragma once

#include <cstdlib>
#include <string>

namespace testenv {

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { Set(value); }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1); else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& value) const { ::setenv(name_, value.c_str(), 1); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace testenv
