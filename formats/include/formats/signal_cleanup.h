// Names to remove if the process is ended by a signal: the temporary files
// of output files that are not complete yet. On SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE or SIGUSR1 the handler removes every registered name,
// then lets the signal end the process as it would have (so a shell reports
// 128 + the signal number). SIGKILL cannot be caught: output files are
// therefore unnamed while they are written wherever the file system allows
// it (formats/output_file.h), and a name exists only for the moment of the
// rename.
//
// The handler is installed, at each registration, only for signals whose
// disposition is the default: a signal the program handles
// itself (Python's SIGINT) or that its parent ignores (nohup's SIGHUP)
// is left as it is.
#pragma once

#include <csignal>
#include <string>

namespace vesperlanthorn::formats {

// Registers a name; returns its slot, or -1 when all slots are taken (the
// name is then simply not removed on a signal).
int registerCleanup(const std::string& path);
// Forgets a registered name (after it was renamed or removed). -1 is ignored.
void unregisterCleanup(int slot);
// In a forked child: the parent's names are not the child's to remove.
void forgetCleanupInChild();

// The signals handled, for tests.
inline constexpr int cleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE, SIGTERM};

}  // namespace vesperlanthorn::formats
