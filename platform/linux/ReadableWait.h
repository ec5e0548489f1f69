#pragma once
// How a call that waits for an answer on a descriptor lets the time pass.
// The plain wait blocks the calling thread (poll). A window toolkit puts a
// wait of its own in force that keeps its windows painted and answering
// while the thread waits, so that a call that may wait for a person (the
// helper's end call while the desktop asks for a password) freezes nothing.

#include <chrono>
#include <functional>

namespace platform::linuxos {

using WaitDeadline = std::chrono::steady_clock::time_point;
// Waits until the descriptor is readable or the deadline has passed; true
// when it is readable.
using ReadableWait = std::function<bool(int descriptor, WaitDeadline deadline)>;

// Puts a wait in force (an empty one restores the plain wait) and returns
// the one it replaces.
ReadableWait SetReadableWait(ReadableWait wait);

// Waits through the wait in force.
bool WaitReadable(int descriptor, WaitDeadline deadline);

// The time left until the deadline, in whole milliseconds rounded up, as
// poll and the toolkits' timers take it: 0 once it has passed.
int MillisecondsUntil(WaitDeadline deadline);

// The plain wait: poll, resumed after a signal.
bool PollReadable(int descriptor, WaitDeadline deadline);

}  // namespace platform::linuxos
