// Files that must not outlive a failed or interrupted capture, and the encoder
// processes to stop with it: removed on SIGINT, SIGTERM and SIGHUP, or when the
// capture gives up.
#pragma once

#include <sys/types.h>

#include <string>

// Makes a new, empty file beside `path`, named after it with `suffix` and a
// unique part, with the mode an ordinary new file gets; remembers it. False
// (error set) when it cannot be made.
bool createTemporary(const std::string& path, const std::string& suffix, std::string& temporary,
                     std::string& error);
// Moves a temporary to its final name and forgets it.
bool commitTemporary(const std::string& temporary, const std::string& path, std::string& error);
// Deletes a temporary and forgets it.
void removeTemporary(const std::string& temporary);
// Deletes every temporary still remembered.
void removeAllTemporaries();

// A folder the capture made: removed (when empty) after the temporaries, on a
// signal or by removeAllTemporaries, unless kept.
void rememberFolder(const std::string& folder);
void keepFolders();

// Child processes to stop (SIGTERM) if a signal ends the capture.
void rememberChild(pid_t pid);
void forgetChild(pid_t pid);

// Installs the handlers that remove the temporaries and stop the children,
// then let the signal end the process as it would have.
void cleanUpOnSignals();
