/*
 * Remembers, for each process id, the identity that a table call last bound it to, and stamps kept
 * in table-call numbers. BeginTableCall must come before the Bind calls of each table call.
 * NamedForTwo compares those stamps with the current call number to spot an id named for two
 * processes. Entries are pruned every BindingGenerations calls.
 */
#include "ProcessBindings.h"

namespace platform::linuxos {

void ProcessBindings::BeginTableCall()
{
    ++generation_;
    // Pruned once per BindingGenerations calls, so the cost is spread thin.
    if (generation_ % BindingGenerations == 0)
        std::erase_if(bindings_, [&](const auto& entry) {
            // With 64: the prune at call 128 drops an entry last named at 63 (128 - 63 > 64) but
            // keeps one named at 64, which lasts until the prune at 192.
            return generation_ - entry.second.generation > BindingGenerations;
        });
}

void ProcessBindings::Bind(DWORD pid, std::uint64_t identity)
{
    const auto [found, added] = bindings_.try_emplace(pid, Binding{identity, generation_});
    Binding& binding = found->second;
    if (!added && binding.identity != identity) {
        // Stores the call that named the previous process, so the mix counts from the earlier
        // naming.
        binding.otherNamed = binding.generation;
        binding.identity = identity;
    }
    binding.generation = generation_;
}

std::optional<std::uint64_t> ProcessBindings::BoundIdentity(DWORD pid) const
{
    const auto found = bindings_.find(pid);
    if (found == bindings_.end())
        return std::nullopt;
    return found->second.identity;
}

bool ProcessBindings::NamedForTwo(DWORD pid) const
{
    const auto found = bindings_.find(pid);
    if (found == bindings_.end())
        return false;
    const Binding& binding = found->second;
    // Zero means never renamed, since named calls are numbered from 1. Example: otherNamed 90 at
    // call 105 gives 15 < 22, so the id is mixed.
    const bool sameScan = binding.otherNamed != 0 && generation_ - binding.otherNamed < ScanTableCalls;
    const bool listedAnew = binding.closeRefused >= binding.otherNamed && binding.generation > binding.closeRefused;
    return sameScan && !listedAnew;
}

void ProcessBindings::CloseRefused(DWORD pid)
{
    if (const auto found = bindings_.find(pid); found != bindings_.end())
        found->second.closeRefused = generation_;
}

}  // namespace platform::linuxos
