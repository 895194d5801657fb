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
        if (::mkdtemp(&tmpl[0]) != nullptr) path_ = tmpl;
    }
    ~ScratchDir() { Remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    bool Made() const { return !path_.empty(); }

    // Removes the folder now; false when anything of it stayed.
    bool Remove() {
        if (path_.empty()) return true;
        const std::string quoted = "'" + path_ + "'";
        const std::string cmd = "chattr -R -i " + quoted + " 2>/dev/null; chmod -R u+rwx " + quoted +
                                " && rm -rf " + quoted;
        path_.clear();
        return std::system(cmd.c_str()) == 0;
    }

private:
    std::string path_;
};

}  // namespace testfs
