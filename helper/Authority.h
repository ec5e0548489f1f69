#pragma once
// Asks polkit whether the sender of a bus message may perform an action. The
// subject is the sender's unique bus name, which the bus vouches for and no
// other process can take over, never a process id read from elsewhere.

#include <systemd/sd-bus.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>

class Authority {
public:
    // A scan makes up to 22 listing calls in a row: where the caller allows
    // it, a yes to a call that may not ask the person stands for the same
    // bus connection this long. An answer that asked the person is never
    // kept here (polkit keeps it itself where the action says so).
    static constexpr auto RememberFor = std::chrono::seconds(5);

    explicit Authority(sd_bus* bus) : bus_(bus) {}

    // Whether polkit authorises the action for the message's sender; it may
    // ask the person to authenticate when the message allows it. Any failure
    // to get an answer counts as a refusal.
    bool Authorizes(sd_bus_message* message, const char* action, bool mayRemember);

private:
    using Clock = std::chrono::steady_clock;
    bool AskPolkit(const char* sender, const char* action, bool interactive) const;

    sd_bus* bus_;
    // (sender, action) -> when polkit said yes without asking anyone.
    std::map<std::pair<std::string, std::string>, Clock::time_point> remembered_;
};
