/*
 * Finds the uid behind each caller's bus connection by asking the bus daemon with
 * GetConnectionUnixUser, without waiting for the reply. Answers are cached in known_ per sender.
 * Calls that arrive while that sender's question is pending join its Lookup, and OnAnswer runs
 * them all once the answer comes. SenderLeft drops a connection's cached uid and its pending
 * lookup.
 */
#include "CallerAccounts.h"

#include <cstdint>

bool CallerAccounts::Identify(sd_bus_message* call, Identified identified)
{
    const char* sender = sd_bus_message_get_sender(call);
    if (sender == nullptr) {
        identified(std::nullopt);
        return true;
    }
    if (const auto known = known_.find(sender); known != known_.end()) {
        identified(known->second);
        return true;
    }
    if (const auto looking = lookups_.find(sender); looking != lookups_.end()) {
        if (looking->second->waiting.size() >= MaxWaitingPerLookup)
            return false;
        looking->second->waiting.push_back(std::move(identified));
        return true;
    }
    if (lookups_.size() >= MaxLookups)
        return false;
    // The Lookup's address is the callback's userdata, and it stays valid when the unique_ptr
    // moves into lookups_.
    auto lookup = std::make_unique<Lookup>(Lookup{this, sender, nullptr, {}});
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixUser", OnAnswer, lookup.get(), "s", sender)
        < 0) {
        identified(std::nullopt);
        return true;
    }
    lookup->call.reset(slot);
    lookup->waiting.push_back(std::move(identified));
    lookups_.emplace(sender, std::move(lookup));
    return true;
}

int CallerAccounts::OnAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto& lookup = *static_cast<Lookup*>(userdata);
    CallerAccounts& accounts = *lookup.accounts;
    std::uint32_t uid = 0;
    std::optional<uid_t> account;
    // Only a readable answer is cached. After an error each waiting call gets no account, and the
    // next Identify asks again.
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "u", &uid) >= 0)
        account = accounts.known_[lookup.sender] = uid;
    // Taken out first: a waiting call's handler may look up again.
    const auto node = accounts.lookups_.extract(lookup.sender);
    for (const Identified& identified : node.mapped()->waiting)
        identified(account);
    return 0;
}

void CallerAccounts::SenderLeft(const std::string& sender)
{
    known_.erase(sender);
    lookups_.erase(sender);
}
