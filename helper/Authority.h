#pragma once
// Asks polkit whether the sender of a bus message may perform an action. The
// subject is the sender's unique bus name, which the bus vouches for and no
// other process can take over, never a process id read from elsewhere.
//
// Every question is asked asynchronously, so the helper serves other callers
// while a person types a password. A question whose sender leaves the bus is
// cancelled (polkit takes its dialog down) and its answer never acted on.
// Equal questions of one sender that are pending at once share one answer.
//
// Every pending question is a call of the helper's that the bus counts
// against its bound of pending replies per connection (128 by default):
// beyond it the bus refuses the helper's questions, whoever they are for.
// So the questions pending at once are bounded per account (the caller's
// uid), for all accounts together well below the bus's bound, and apart for
// questions that may ask a person, which can wait minutes, and those that
// may not, which polkit answers at once: dialogs never crowd out a
// listing's check.

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/SdBus.h"

class Authority {
public:
    // Yes; Challenge: yes once a person authenticates (only told for a
    // question that may not ask); No, also for any failure to get an answer.
    enum class Verdict { Yes, Challenge, No };
    using Details = std::vector<std::pair<std::string, std::string>>;
    struct Question {
        const char* action;
        bool interactive = false;  // the person may be asked to authenticate
        // Whether a yes may stand for later questions of the same sender.
        bool keepYes = false;
        Details details;  // what polkit shows and its rules may look at
    };
    using Decided = std::function<void(Verdict)>;

    // A scan makes up to ScanTableCalls listing calls in a row (the owner
    // map's bound, platform/linux/ProcessBindings.h): the answer to a
    // question that may not ask the person stands for the same bus
    // connection this long, a no always, a yes where the question allows
    // it, so a caller that is refused costs polkit one question per
    // interval. The answer to a question that may ask is never kept: a
    // person who dismissed a dialog is asked again at the next try (the
    // callers' rate bounds what that costs), and a yes polkit keeps itself
    // where the action says so.
    static constexpr auto RememberFor = std::chrono::seconds(5);
    // Distinct questions pending at once, per account and in all: those
    // that may ask the person, and those that may not. With the bus
    // lookups of the callers' accounts (CallerAccounts) they leave the
    // helper's pending calls well below the bus's 128.
    struct Bound {
        std::size_t perAccount;
        std::size_t inAll;
    };
    static constexpr Bound Asking{4, 48};
    static constexpr Bound Checking{8, 32};

    explicit Authority(sd_bus* bus) : bus_(bus) {}
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    // Asks about the call's sender, of the account given. decided runs from
    // the bus loop once the answer is known (before Ask returns for a
    // remembered one), and never when the sender leaves the bus first.
    // False, with decided dropped, when too many questions are pending.
    bool Ask(sd_bus_message* call, uid_t account, Question question, Decided decided);
    // The sender has left the bus: its questions are cancelled.
    void SenderLeft(const std::string& sender);
    std::size_t pending() const { return pending_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    // (sender, action, interactive, details)
    using Key = std::tuple<std::string, std::string, bool, Details>;
    struct Pending {
        Authority* authority;
        Key key;
        uid_t account;
        bool keepYes;
        std::string cancellationId;
        platform::linuxos::BusSlot call;
        std::vector<Decided> waiting;
    };

    static int OnAnswer(sd_bus_message* reply, void* pending, sd_bus_error* error);
    void Answered(Pending& pending, Verdict verdict);
    std::optional<Verdict> Remembered(const Key& key);
    bool Room(uid_t account, bool interactive) const;
    bool Send(Pending& pending, const Question& question);
    void Cancel(const Pending& pending) const;

    sd_bus* bus_;
    std::uint64_t nextCancellation_ = 0;
    std::map<Key, std::unique_ptr<Pending>> pending_;
    std::map<Key, std::pair<Verdict, Clock::time_point>> remembered_;
};
