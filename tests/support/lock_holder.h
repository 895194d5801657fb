// A second process that holds the flock of a folder, as another program
// would: util-linux flock(1) around a sleep, in a process group of its own so
// that it can be killed whole, the way a user ends a hung program.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testlock {

class LockHolder {
public:
    LockHolder() = default;
    ~LockHolder() { Kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Starts the holder on folder; true once it holds the lock, false when
    // it could not take it (held already, or no flock(1) here).
    bool Start(const std::string& folder) {
        int out[2];
        if (::pipe(out) != 0) return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            // -o: the sleep does not inherit the lock; only flock itself holds it.
            ::execlp("flock", "flock", "-n", "-o", folder.c_str(), "sh", "-c", "echo held; exec sleep 600",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid > 0) ::setpgid(m_pid, m_pid);  // also here: no kill may come before the child's own
        ::close(out[1]);
        char line[8] = {};
        ssize_t n = m_pid > 0 ? ::read(out[0], line, sizeof line - 1) : -1;
        ::close(out[0]);
        return n > 0 && std::string(line) == "held\n";
    }

    // Kills the holder's process group with SIGKILL, so it cannot release
    // anything itself, and waits for it.
    void Kill() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace testlock
