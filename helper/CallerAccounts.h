#pragma once
// The account (uid) behind each caller's bus connection, as the bus tells
// it, asked once per connection (a unique name is never given to another
// one). The bus is asked asynchronously: a call the helper waits for reads
// every message queued before its answer into memory, so the helper makes
// none while it serves.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/SdBus.h"

class CallerAccounts {
public:
    // Lookups pending at once, and calls waiting for one: the bus counts the
    // helper's pending calls too.
    static constexpr std::size_t MaxLookups = 16;
    static constexpr std::size_t MaxWaitingPerLookup = 64;
    using Call = std::shared_ptr<sd_bus_message>;
    // The account, none when the bus cannot tell it.
    using Identified = std::function<void(std::optional<uid_t>)>;

    explicit CallerAccounts(sd_bus* bus) : bus_(bus) {}
    CallerAccounts(const CallerAccounts&) = delete;
    CallerAccounts& operator=(const CallerAccounts&) = delete;

    // Runs identified with the account of the call's sender: before it
    // returns when the account is known, else from the bus loop. False, with
    // identified dropped, when too many lookups or calls wait.
    bool Identify(sd_bus_message* call, Identified identified);
    void SenderLeft(const std::string& sender);
    std::size_t pending() const { return lookups_.size(); }

private:
    struct Lookup {
        CallerAccounts* accounts;
        std::string sender;
        platform::linuxos::BusSlot call;
        std::vector<Identified> waiting;
    };
    static int OnAnswer(sd_bus_message* reply, void* lookup, sd_bus_error* error);

    sd_bus* bus_;
    std::unordered_map<std::string, uid_t> known_;
    std::map<std::string, std::unique_ptr<Lookup>> lookups_;
};
