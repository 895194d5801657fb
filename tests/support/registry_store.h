// The registry store file a test gives the program: HKLM_REGISTRY_FILE names
// it while the object lives, and its old value is put back afterwards.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"

namespace testreg {

class StoreFile {
public:
    explicit StoreFile(std::string path) : path_(std::move(path)), env_("HKLM_REGISTRY_FILE", path_) {}

    const std::string& Path() const { return path_; }
    // Makes the store exactly these bytes; false when they could not be written.
    bool Write(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary);
        out << text;
        out.close();
        return !out.fail();
    }
    // Names another file (one that need not exist) instead, until the end.
    void Name(const std::string& path) const { env_.Set(path); }

private:
    std::string path_;
    testenv::ScopedEnv env_;
};

}  // namespace testreg
