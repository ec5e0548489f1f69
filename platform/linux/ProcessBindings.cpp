#include "ProcessBindings.h"

namespace platform::linuxos {

void ProcessBindings::BeginTableCall()
{
    ++generation_;
    // Pruned once per BindingGenerations calls, so the cost is spread thin.
    if (generation_ % BindingGenerations == 0)
        std::erase_if(bindings_, [&](const auto& entry) {
            return generation_ - entry.second.generation > BindingGenerations;
        });
}

void ProcessBindings::Bind(DWORD pid, std::uint64_t identity) { bindings_[pid] = {identity, generation_}; }

std::optional<std::uint64_t> ProcessBindings::BoundIdentity(DWORD pid) const
{
    const auto found = bindings_.find(pid);
    if (found == bindings_.end())
        return std::nullopt;
    return found->second.identity;
}

}  // namespace platform::linuxos
