#pragma once
// Ending a process by its id, at once and without asking it to close.

#include <cstdint>

// False when the system refuses to open the process for termination; true
// once the process has ended, which it waits for (two seconds at the most);
// EOSError when the system refuses to end an opened process, or when the
// process has not ended by then (WAIT_TIMEOUT).
bool KillProcessByPid(std::int32_t processId);
