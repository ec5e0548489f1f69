#pragma once
// Which process each id stood for when a socket table last named it.
//
// A table names its holders by id, and the caller may act on a row much
// later: a person reads the list, then confirms a close. Meanwhile the
// process may end and its id go to an unrelated one. So every table call
// binds each id it names to that process's identity (ProcessIdentity.h), and
// opening an id checks the binding: an id whose bound process has ended
// opens nothing, whatever process bears the id now.
//
// A binding lives at least until BindingGenerations table calls in a row
// have not named its id (it is pruned in batches, so up to twice that); a
// later call that names the id for another process replaces it.
// One scan makes at most ScanTableCalls table calls, and nothing else calls
// them between a scan and the commands that act on its rows, so a row's
// binding outlives the row. Memory is bounded by the ids those calls named.
//
// One id named for two processes. Within one scan a process may end and its
// id go to another one that a later lookup of the same scan names: the rows
// then carry one id for two processes, and no open can tell which row it is
// for. Such an id opens nothing until a later scan names it for one process
// only. The rows acted on are those of the last scan, made by the last
// ScanTableCalls table calls at most, so two namings further apart than that
// are never in one scan: the later one simply replaces the binding. Where
// they are closer, the id is mixed. A close refused on an id (as for an
// ended process) makes its caller list anew before it acts again, so what
// was named before the refusal no longer counts once a table call after it
// names the id: then the id opens the process that call named.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "../WinTypes.h"

namespace platform::linuxos {

class ProcessBindings {
public:
    static constexpr std::uint64_t BindingGenerations = 64;
    // The table calls of the largest scan: two for each port of the
    // application with the most (sys/Applications.h); a test holds the two
    // equal, as this layer reads nothing above it.
    static constexpr std::uint64_t ScanTableCalls = 22;

    // Starts the bindings of a new table call; older ones age by one call.
    void BeginTableCall();
    void Bind(DWORD pid, std::uint64_t identity);
    // The identity the id was last bound to, if it is bound.
    std::optional<std::uint64_t> BoundIdentity(DWORD pid) const;
    // Whether the rows that may still be acted on name the id for two processes.
    bool NamedForTwo(DWORD pid) const;
    // A close of the id was refused: its caller lists anew.
    void CloseRefused(DWORD pid);
    std::size_t size() const { return bindings_.size(); }
    // Counts the table calls: a new number means new bindings.
    std::uint64_t tableCall() const { return generation_; }

private:
    struct Binding {
        std::uint64_t identity;
        std::uint64_t generation;        // the table call that last named the id
        std::uint64_t otherNamed = 0;    // the last one that named it for another process
        std::uint64_t closeRefused = 0;  // table calls made when a close of it was last refused
    };
    std::unordered_map<DWORD, Binding> bindings_;
    std::uint64_t generation_ = 0;
};

}  // namespace platform::linuxos
