#include "ProcessTies.h"

#include "Calls.h"

namespace platform::win32 {

namespace {
// Enough to tell that the process has ended, and granted for nearly every
// process that its user may end.
constexpr DWORD TieAccess = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
}  // namespace

ProcessTies::~ProcessTies()
{
    for (const auto& entry : ties_)
        Release(entry.second);
}

void ProcessTies::Release(const Tied& tie) { CallCloseHandle(tie.process); }

void ProcessTies::BeginTableCall()
{
    ++generation_;
    // Pruned once per TieGenerations calls, so the cost is spread thin.
    if (generation_ % TieGenerations != 0)
        return;
    for (auto entry = ties_.begin(); entry != ties_.end();) {
        if (generation_ - entry->second.generation > TieGenerations) {
            Release(entry->second);
            entry = ties_.erase(entry);
        } else {
            ++entry;
        }
    }
}

void ProcessTies::Tie(DWORD pid)
{
    if (pid == 0)
        return;  // no process: the rows of closing connections
    // A tied id cannot have passed to another process, so the tie stands.
    if (const auto found = ties_.find(pid); found != ties_.end()) {
        found->second.generation = generation_;
        return;
    }
    const DWORD lastError = CallGetLastError();
    const Handle process = CallOpenProcess(TieAccess, FALSE, pid);
    CallSetLastError(lastError);  // a refused tie is no error of the table call
    if (process != nullptr)
        ties_.emplace(pid, Tied{process, generation_});
}

bool ProcessTies::TiedToEndedProcess(DWORD pid) const
{
    const auto found = ties_.find(pid);
    return found != ties_.end() && CallProcessHasEnded(found->second.process);
}

}  // namespace platform::win32
