// Fault injection for the file-system seam of sysio.h; for tests only.
//
// The seam counts every failable call from 1 on. After FailFrom(k, err, once)
// call number k fails with errno err (and, unless once, every call after it
// too); the call is not made. Reset() clears the plan and the count.
#pragma once

#include <functional>

namespace sys::fault {

void FailAt(unsigned long k, int err);    // only call k fails
void FailFrom(unsigned long k, int err);  // call k and every later call fail
// The same, counting only the calls of that name (null: any) on that path
// (null: any path; only the calls that take a path match one).
void FailOnlyAt(const char* call, const char* path, unsigned long k, int err);
void FailOnlyFrom(const char* call, const char* path, unsigned long k, int err);
// Runs action just before the k-th call of that name (null: any) on that
// path (null: any) is made or failed, as another process would act
// meanwhile; counted apart from the failures. One at a time; Reset() drops it.
void BeforeCall(const char* call, const char* path, unsigned long k, std::function<void()> action);
// The process ends by SIGKILL just before call k (any name), as a crash or a
// forced logout would end it; Reset() cancels it.
void KillAt(unsigned long k);
void Reset();                             // no failures; the count restarts at 0
unsigned long Calls();                    // failable calls made since Reset()
const char* LastFailed();                 // "fopen", "remove", ...: the call last failed; null if none

}  // namespace sys::fault
