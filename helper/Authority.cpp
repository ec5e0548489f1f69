#include "Authority.h"

#include <cstdint>

#include "platform/linux/SdBus.h"

using platform::linuxos::BusError;
using platform::linuxos::BusMessage;

namespace {

constexpr std::uint32_t AllowUserInteraction = 1;
// Without interaction polkit answers at once; with it, a person types a password.
constexpr std::uint64_t PromptTimeoutUs = 5ull * 60 * 1000 * 1000;
constexpr std::uint64_t AnswerTimeoutUs = 2ull * 1000 * 1000;

}  // namespace

bool Authority::Authorizes(sd_bus_message* message, const char* action, bool mayRemember)
{
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr)
        return false;
    const bool interactive = sd_bus_message_get_allow_interactive_authorization(message) > 0;
    const auto now = Clock::now();
    std::erase_if(remembered_, [now](const auto& entry) { return now - entry.second >= RememberFor; });
    const auto key = std::make_pair(std::string(sender), std::string(action));
    if (mayRemember && !interactive && remembered_.contains(key))
        return true;
    const bool authorized = AskPolkit(sender, action, interactive);
    if (mayRemember && authorized && !interactive)
        remembered_.emplace(key, now);
    return authorized;
}

bool Authority::AskPolkit(const char* sender, const char* action, bool interactive) const
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_, &raw, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                       "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization")
        < 0)
        return false;
    const BusMessage call(raw);
    if (sd_bus_message_append(call.get(), "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s", sender, action, 0,
                              interactive ? AllowUserInteraction : 0, "")
        < 0)
        return false;
    BusError error;
    sd_bus_message* replyRaw = nullptr;
    if (sd_bus_call(bus_, call.get(), interactive ? PromptTimeoutUs : AnswerTimeoutUs, error.get(), &replyRaw) < 0)
        return false;
    const BusMessage reply(replyRaw);
    int authorized = 0;
    int challenge = 0;
    if (sd_bus_message_enter_container(reply.get(), 'r', "bba{ss}") < 0
        || sd_bus_message_read(reply.get(), "bb", &authorized, &challenge) < 0)
        return false;
    return authorized != 0;
}
