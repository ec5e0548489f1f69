/*
 * Keeps track of the polkit questions asked on behalf of bus callers. Ask serves a remembered
 * verdict, joins an equal pending question, or checks Room and sends CheckAuthorization
 * asynchronously. The reply reaches OnAnswer with the Pending as userdata, and Answered remembers
 * some verdicts and runs every waiting callback. SenderLeft forgets a sender's remembered answers
 * and cancels its pending questions.
 */
#include "Authority.h"

#include <algorithm>
#include <cstdint>

using platform::linuxos::BusMessage;

namespace {

// CheckAuthorization flag value; 0 is sent when interaction is not allowed.
constexpr std::uint32_t AllowUserInteraction = 1;
// Without interaction polkit answers at once; with it, a person types a password.
constexpr std::uint64_t PromptTimeoutUs = 5ull * 60 * 1000 * 1000;
// 10 s for a question that may not ask; the one that may ask waits 300,000,000 µs, that is, five
// minutes.
constexpr std::uint64_t AnswerTimeoutUs = 10ull * 1000 * 1000;

constexpr const char* Polkit = "org.freedesktop.PolicyKit1";
constexpr const char* PolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* PolkitInterface = "org.freedesktop.PolicyKit1.Authority";

// The reply is (bba{ss}): is-authorized, is-challenge, details; an error reply or one that cannot
// be read counts as No.
Authority::Verdict VerdictOf(sd_bus_message* reply)
{
    if (sd_bus_message_is_method_error(reply, nullptr))
        return Authority::Verdict::No;
    int authorized = 0;
    int challenge = 0;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0
        || sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0)
        return Authority::Verdict::No;
    if (authorized != 0)
        return Authority::Verdict::Yes;
    return challenge != 0 ? Authority::Verdict::Challenge : Authority::Verdict::No;
}

}  // namespace

std::optional<Authority::Verdict> Authority::Remembered(const Key& key)
{
    const auto now = Clock::now();
    // Purges expired entries on every lookup; an entry exactly RememberFor old already counts as
    // expired.
    std::erase_if(remembered_, [now](const auto& entry) { return now - entry.second.second >= RememberFor; });
    const auto found = remembered_.find(key);
    return found == remembered_.end() ? std::nullopt : std::optional(found->second.first);
}

bool Authority::Room(uid_t account, bool interactive) const
{
    // With Asking {4, 48}, an account's fifth interactive question is refused even when 44 places
    // are free in all.
    const Bound bound = interactive ? Asking : Checking;
    std::size_t ofKind = 0;
    std::size_t ofAccount = 0;
    for (const auto& [key, pending] : pending_)
        if (std::get<2>(key) == interactive) {
            ++ofKind;
            ofAccount += pending->account == account ? 1 : 0;
        }
    return ofKind < bound.inAll && ofAccount < bound.perAccount;
}

bool Authority::Ask(sd_bus_message* call, uid_t account, Question question, Decided decided)
{
    const char* sender = sd_bus_message_get_sender(call);
    if (sender == nullptr) {
        decided(Verdict::No);
        return true;
    }
    Key key{sender, question.action, question.interactive, question.details};
    // A remembered verdict runs decided before Ask returns.
    if (const auto verdict = Remembered(key)) {
        decided(*verdict);
        return true;
    }
    // An equal question joins the pending one: no new polkit call, and no room check.
    if (const auto same = pending_.find(key); same != pending_.end()) {
        same->second->waiting.push_back(std::move(decided));
        return true;
    }
    if (!Room(account, question.interactive))
        return false;
    auto pending = std::make_unique<Pending>(
        Pending{this, key, account, question.keepYes, "qxport-" + std::to_string(++nextCancellation_), nullptr, {}});
    pending->waiting.push_back(std::move(decided));
    // If sending fails, the only callback gets No and the Pending is dropped without entering
    // pending_.
    if (!Send(*pending, question)) {
        pending->waiting.front()(Verdict::No);
        return true;
    }
    // The unique_ptr keeps the Pending at the same address that Send registered as the call's
    // userdata.
    pending_.emplace(std::move(key), std::move(pending));
    return true;
}

bool Authority::Send(Pending& pending, const Question& question)
{
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_, &raw, Polkit, PolkitPath, PolkitInterface, "CheckAuthorization") < 0)
        return false;
    const BusMessage message(raw);
    const char* sender = std::get<0>(pending.key).c_str();
    // The subject is a ("system-bus-name", {"name": sender}) struct, followed by the action id.
    if (sd_bus_message_append(message.get(), "(sa{sv})s", "system-bus-name", 1, "name", "s", sender,
                              question.action)
            < 0
        || sd_bus_message_open_container(message.get(), 'a', "{ss}") < 0)
        return false;
    for (const auto& [name, value] : question.details)
        if (sd_bus_message_append(message.get(), "{ss}", name.c_str(), value.c_str()) < 0)
            return false;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_message_close_container(message.get()) < 0
        || sd_bus_message_append(message.get(), "us", question.interactive ? AllowUserInteraction : 0,
                                 pending.cancellationId.c_str())
            < 0
        || sd_bus_call_async(bus_, &slot, message.get(), OnAnswer, &pending,
                             question.interactive ? PromptTimeoutUs : AnswerTimeoutUs)
            < 0)
        return false;
    pending.call.reset(slot);
    return true;
}

int Authority::OnAnswer(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    // The Pending that Send registered with sd_bus_call_async.
    auto& pending = *static_cast<Pending*>(userdata);
    pending.authority->Answered(pending, VerdictOf(reply));
    return 0;
}

void Authority::Answered(Pending& pending, Verdict verdict)
{
    const bool interactive = std::get<2>(pending.key);
    // Only for questions that may not ask: No is always kept, Yes only with keepYes, and Challenge
    // never.
    if (!interactive && (verdict == Verdict::No || (verdict == Verdict::Yes && pending.keepYes)))
        remembered_[pending.key] = {verdict, Clock::now()};
    // Taken out first: a waiting caller may ask again from its handler.
    const auto node = pending_.extract(pending.key);
    // The node lives until the function ends, so the Pending stays valid while the callbacks run.
    const std::vector<Decided> waiting = std::move(node.mapped()->waiting);
    for (const Decided& decided : waiting)
        decided(verdict);
}

void Authority::Cancel(const Pending& pending) const
{
    // No answer wanted: the floating call cleans up after itself.
    sd_bus_call_method_async(bus_, nullptr, Polkit, PolkitPath, PolkitInterface, "CancelCheckAuthorization",
                             nullptr, nullptr, "s", pending.cancellationId.c_str());
}

void Authority::SenderLeft(const std::string& sender)
{
    // Both maps are keyed by sender first, and all of this sender's entries go.
    std::erase_if(remembered_, [&](const auto& entry) { return std::get<0>(entry.first) == sender; });
    std::erase_if(pending_, [&](const auto& entry) {
        if (std::get<0>(entry.first) != sender)
            return false;
        // Each pending question is cancelled at polkit before its entry is erased, and its
        // callbacks are never run.
        Cancel(*entry.second);
        return true;
    });
}
