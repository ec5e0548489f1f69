#pragma once
// Which process each id stood for when a socket table last named it.
//
// A table names its holders by id, and the caller may act on a row much
// later: a person reads the list, then confirms a close. Meanwhile the
// process may end and Windows, which reuses ids soon, may give its id to an
// unrelated one. So every table call ties each id it names to that process:
// it opens a handle to the process the first time the id is named and keeps
// it. While a handle to a process is open, the system does not give its id
// away, so a tied id goes on naming the tied process; and the handle tells
// when that process has ended. Opening a tied id whose process has ended then
// opens nothing (ERROR_INVALID_PARAMETER), as for an id of no process.
//
// The rules and lifetime are those of the Linux backend's bindings
// (platform/linux/ProcessBindings.h): a tie lives at least TieGenerations
// table calls in a row that did not name its id (pruned in batches, so up to
// twice that), then its handle is closed. One scan makes at most 44 table
// calls that name ids (11 ports, each looked up in the IPv4 and the IPv6
// table; a call that finds the table grown names none), and nothing else
// calls them between a scan and the commands that act on its rows, so a
// row's tie outlives the row. Handles are bounded by the ids those calls
// named. An id whose process may not be opened for the tie (a protected
// process, another account's) stays untied and opens as before; such a
// process refuses termination anyway.

#include <cstdint>
#include <unordered_map>

#include "../WinTypes.h"

namespace platform::win32 {

class ProcessTies {
public:
    static constexpr std::uint64_t TieGenerations = 64;

    ProcessTies() = default;
    ~ProcessTies();
    ProcessTies(const ProcessTies&) = delete;
    ProcessTies& operator=(const ProcessTies&) = delete;

    // Starts the ties of a new table call; older ones age by one call.
    void BeginTableCall();
    void Tie(DWORD pid);
    // Whether the id is tied to a process that has ended since.
    bool TiedToEndedProcess(DWORD pid) const;
    std::size_t size() const { return ties_.size(); }

private:
    struct Tied {
        HANDLE process;
        std::uint64_t generation;  // the table call that last named the id
    };
    void Release(const Tied& tie);
    std::unordered_map<DWORD, Tied> ties_;
    std::uint64_t generation_ = 0;
};

}  // namespace platform::win32
