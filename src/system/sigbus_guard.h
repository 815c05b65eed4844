// A SIGBUS guard for reading a mapped file that another program may cut
// short. Touching a mapped page that lies wholly past the file's new end
// raises SIGBUS, which would kill the process; inside the range the guard
// covers, it maps a page of zeros over the missing one instead, notes the
// address, and lets the access run again. The caller then knows which bytes
// it read were never the file's.
//
// What it cannot see: the bytes past the new end of the page where the
// file now ends read as zeros without any fault; only the file's size,
// checked after the reading, tells of those.
//
// Every other SIGBUS keeps its meaning: a fault outside the range, or a
// signal sent by kill(2), goes to the action that was there before, as if
// the guard had never been installed.
//
// Safe in a signal handler: the handler only reads lock-free atomics, makes
// one mmap system call, and calls sigaction and raise, both async-signal-
// safe; it keeps errno as it found it.
#pragma once

#include <cstddef>

// Installs the guard, covering nothing yet. One guarded load at a time:
// a second waits for the first to stop. False when the handler cannot be
// installed.
bool guard_start();

// Covers [from, from + size) of a read-only mapping from now on, and forgets
// any fault seen before; a null from covers nothing. Only addresses are
// compared: from + size need not be a pointer.
void guard_cover(const char *from, std::size_t size);

// Where the lowest page of the covered range that went missing since the
// cover starts, or nullptr.
const char *guard_fault();

// Gives SIGBUS back to the action it had before guard_start.
void guard_stop();
