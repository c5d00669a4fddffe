// Files that must not outlive a failed or interrupted tool, and the child
// processes to end with it: removed on SIGINT, SIGTERM and SIGHUP, or when the
// tool gives up. A named temporary carries the process id of its maker, so that
// a later run can tell the ones a killed process left behind and remove them.
#pragma once

#include <sys/types.h>

#include <string>

// The name of the next temporary beside `path`: hidden, named after it, with
// the process id, a serial number and `suffix` (".PATH.partial-PID-N" + suffix).
std::string temporaryName(const std::string& path, const std::string& suffix);
// Makes a new, empty file under the next temporary name beside `path`, with the
// mode an ordinary new file gets; remembers it. False (error set) when it
// cannot be made.
bool createTemporary(const std::string& path, const std::string& suffix, std::string& temporary, std::string& error);
// Gives a temporary the mode (and, where the user may set them, the owner and
// group) of the regular file at `replaced`, which it is about to replace; does
// nothing when there is none.
void keepAttributes(const std::string& temporary, const std::string& replaced);
// Moves a temporary to its final name, keeping what keepAttributes keeps, and
// forgets it.
bool commitTemporary(const std::string& temporary, const std::string& path, std::string& error);
// Remembers a temporary made by other means, or forgets one without removing it.
void rememberTemporary(const std::string& temporary);
void forgetTemporary(const std::string& temporary);
// Deletes a temporary and forgets it.
void removeTemporary(const std::string& temporary);
// Deletes every temporary still remembered.
void removeAllTemporaries();

// Deletes the temporaries beside `path` whose process is gone: those a run that
// was killed outright (SIGKILL, a crash, a power cut) could not remove.
void removeStaleTemporaries(const std::string& path);
// The same for every temporary in `folder`, whatever final name it was for.
void removeStaleTemporariesIn(const std::string& folder);

// A folder the tool made: removed (when empty) after the temporaries, on a
// signal or by removeAllTemporaries, unless kept.
void rememberFolder(const std::string& folder);
void keepFolders();

// Child processes to kill (SIGKILL, then waited for) if a signal ends the tool,
// before its temporaries are removed.
void rememberChild(pid_t pid);
// A child that removes its own temporaries and children when asked to stop (a
// tool's own helper process): a signal asks it (SIGTERM) and waits for it
// before the others are killed. forgetChild forgets either kind.
void rememberHelper(pid_t pid);
void forgetChild(pid_t pid);

// Installs the handlers that remove the temporaries and stop the children,
// then let the signal end the process as it would have.
void cleanUpOnSignals();
