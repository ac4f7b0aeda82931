#pragma once
// What a program of this tree does first in `main`, before it opens a file,
// writes anywhere or uses OpenSSL. The plugin and the test programs that
// stand in for it in tests call the same function, so that the tests see the
// process as users run it.
namespace Tarnwick::Platform {

// Prepares the process, once, at the start of `main`:
//
// - Each of the standard descriptors 0, 1 and 2 that is closed gets
//   /dev/null, so that no file the process opens later takes its number (a
//   log file would otherwise receive the documents meant for a stream).
// - SIGPIPE and SIGXFSZ are ignored: a write to a pipe whose reader has gone
//   fails with EPIPE, and a write past the file size limit (RLIMIT_FSIZE)
//   fails with EFBIG, instead of ending the process. The writer can then
//   report the failure, and cut a line written only in part off again rather
//   than leave it torn for the next line to run into.
// - OpenSSL is initialised without its tear-down at exit: the process ends
//   right after its one operation and the kernel takes back its memory, so
//   freeing OpenSSL's algorithm, provider and name tables one by one would
//   only add to every run (bench/README.md has the figure). This must come
//   before any other use of OpenSSL, which would register that tear-down.
void PrepareProcess();

// Whether standard descriptor `fd` (0, 1 or 2) was closed when
// `PrepareProcess` ran, and so now reads or writes /dev/null. False for any
// other descriptor and before `PrepareProcess` has run.
bool StandardDescriptorClosedAtStart(int fd);

}  // namespace Tarnwick::Platform
