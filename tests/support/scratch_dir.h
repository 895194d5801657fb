// A folder of one test's own under /tmp, removed at the end with all it
// holds, whatever the test did to it (files made read-only, unreadable or
// immutable, folders without search rights).
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testfs {

class ScratchDir {
public:
    // /tmp/<name>_XXXXXX; Path() is "" when it could not be made.
    explicit ScratchDir(const std::string& name) {
        std::string tmpl = "/tmp/" + name + "_XXXXXX";
        if (::mkdtemp(&tmpl[0]) != nullptr) m_path = tmpl;
    }
    ~ScratchDir() { Remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    bool Made() const { return !m_path.empty(); }

    // Removes the folder now; false when anything of it stayed.
    bool Remove() {
        if (m_path.empty()) return true;
        const std::string quoted = "'" + m_path + "'";
        const std::string cmd = "chattr -R -i " + quoted + " 2>/dev/null; chmod -R u+rwx " + quoted +
                                " && rm -rf " + quoted;
        m_path.clear();
        return std::system(cmd.c_str()) == 0;
    }

private:
    std::string m_path;
};

}  // namespace testfs
