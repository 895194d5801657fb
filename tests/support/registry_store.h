// The registry store file a test gives the program: HKLM_REGISTRY_FILE names
// it while the object lives, and its old value is put back afterwards.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/scoped_env.h"

namespace testreg {

class StoreFile {
public:
    explicit StoreFile(std::string path) : m_path(std::move(path)), m_env("HKLM_REGISTRY_FILE", m_path) {}

    const std::string& Path() const { return m_path; }
    // Makes the store exactly these bytes; false when they could not be written.
    bool Write(const std::string& text) const {
        std::ofstream out(m_path, std::ios::binary);
        out << text;
        out.close();
        return !out.fail();
    }
    // Names another file (one that need not exist) instead, until the end.
    void Name(const std::string& path) const { m_env.Set(path); }

private:
    std::string m_path;
    testenv::ScopedEnv m_env;
};

}  // namespace testreg
