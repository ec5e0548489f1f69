#pragma once
// Asks polkit whether the sender of a bus message may perform an action. The
// subject is the sender's unique bus name, which the bus vouches for and no
// other process can take over, never a process id read from elsewhere.

#include <systemd/sd-bus.h>

class Authority {
public:
    explicit Authority(sd_bus* bus) : bus_(bus) {}

    // Whether polkit authorises the action for the message's sender; it may
    // ask the person to authenticate when the message allows it. Any failure
    // to get an answer counts as a refusal.
    bool Authorizes(sd_bus_message* message, const char* action) const;

private:
    sd_bus* bus_;
};
