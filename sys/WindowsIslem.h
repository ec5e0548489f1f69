#pragma once
// Ending a process by its id, at once and without asking it to close.

#include <cstdint>

// False when the system refuses to open the process for termination; true
// when the termination has been started; EOSError when it refuses to end an
// opened process.
bool KillProcessByPid(std::int32_t processId);
