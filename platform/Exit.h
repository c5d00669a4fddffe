// The two ways the program ends itself: a normal end, and a fatal failure that
// names what failed on one line of stderr.
#pragma once

// Ends the process with status 0 (the song is over, or the window was closed).
[[noreturn]] void exitProgram();

// Prints "quorvanthelix: <what>[: <platform detail>]" on stderr and ends the
// process with status 1, so that a failed start never looks like success; where
// there is no console (Windows) the line shows in a message box as well.
[[noreturn]] void failProgram(const char* what);
