// Fault injection for the file-system seam of sysio.h; for tests only.
//
// The seam counts every failable call from 1 on. After FailFrom(k, err, once)
// call number k fails with errno err (and, unless once, every call after it
// too); the call is not made. Reset() clears the plan and the count.
#pragma once

namespace sys::fault {

void FailAt(unsigned long k, int err);    // only call k fails
void FailFrom(unsigned long k, int err);  // call k and every later call fail
void Reset();                             // no failures; the count restarts at 0
unsigned long Calls();                    // failable calls made since Reset()
const char* LastFailed();                 // "fopen", "remove", ...: the call last failed; null if none

}  // namespace sys::fault
