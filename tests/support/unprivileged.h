// Runs part of a test as a second, unprivileged user: as the user nobody in
// a child process when the test runs as root (whom no file mode stops), in
// this process otherwise (the modes already bind this user).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testuser {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// fn's result (an exit code, 0 to 99); 100 when the child could not become
// nobody, 101 when it did not exit normally.
template <class Fn>
int AsUnprivileged(Fn fn) {
    if (::geteuid() != 0) return fn();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace testuser
