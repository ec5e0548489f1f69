#pragma once
// The command line's exit codes, as its manual page lists them.

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitStillHeld = 1;   // after close, something still holds a port
inline constexpr int ExitUsage = 2;       // wrong usage, an unlisted pid, a question without a terminal
inline constexpr int ExitNotAsked = 3;    // the system could not be asked
