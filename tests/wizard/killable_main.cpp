// The real program (app.cpp, whose main is renamed for this build) with the
// tiny payload, ended by SIGKILL just before the file-system call that
// QUORVANE_KILL_AT_CALL numbers (1 is the first of the run), as a crash or
// a forced logout would end it. With QUORVANE_CALLS_FILE set, a run that
// ends by itself writes there how many calls it made. For the kill sweep.
#include <cstdio>
#include <cstdlib>

#include "platform/sysio_fault.h"

int QuorvaneMain(int argc, char** argv);

namespace {

void WriteCallCount() {
    const char* file = std::getenv("QUORVANE_CALLS_FILE");
    if (file == nullptr) return;
    if (FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "%lu\n", sys::fault::Calls());
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    sys::fault::Reset();
    if (const char* k = std::getenv("QUORVANE_KILL_AT_CALL")) sys::fault::KillAt(std::strtoul(k, nullptr, 10));
    int rc = QuorvaneMain(argc, argv);
    WriteCallCount();
    return rc;
}
