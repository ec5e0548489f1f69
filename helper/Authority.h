#pragma once
// Asks polkit whether the sender of a bus message may perform an action. The
// subject is the sender's unique bus name, which the bus vouches for and no
// other process can take over, never a process id read from elsewhere.
//
// Every question is asked asynchronously, so the helper serves other callers
// while a person types a password. A question whose sender leaves the bus is
// cancelled (polkit takes its dialog down) and its answer never acted on.
// Equal questions of one sender that are pending at once share one answer.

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
    // map's bound, platform/linux/ProcessBindings.h): a yes to a question that
    // may not ask the person stands for the same bus connection this long,
    // where the question allows it. A no stands as long for every question,
    // so a caller that is refused costs polkit one question per interval.
    // A yes after asking the person is never kept here (polkit keeps it
    // itself where the action says so).
    static constexpr auto RememberFor = std::chrono::seconds(5);
    // Distinct questions pending at once, per sender and in all.
    static constexpr std::size_t MaxPendingPerSender = 4;
    static constexpr std::size_t MaxPending = 256;

    explicit Authority(sd_bus* bus) : bus_(bus) {}
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    // Asks about the call's sender. decided runs from the bus loop once the
    // answer is known (before Ask returns for a remembered one), and never
    // when the sender leaves the bus first. False, with decided dropped,
    // when too many questions are pending.
    bool Ask(sd_bus_message* call, Question question, Decided decided);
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
        bool keepYes;
        std::string cancellationId;
        platform::linuxos::BusSlot call;
        std::vector<Decided> waiting;
    };

    static int OnAnswer(sd_bus_message* reply, void* pending, sd_bus_error* error);
    void Answered(Pending& pending, Verdict verdict);
    std::optional<Verdict> Remembered(const Key& key);
    bool Send(Pending& pending, const Question& question);
    void Cancel(const Pending& pending) const;

    sd_bus* bus_;
    std::uint64_t nextCancellation_ = 0;
    std::map<Key, std::unique_ptr<Pending>> pending_;
    std::map<Key, std::pair<Verdict, Clock::time_point>> remembered_;
};
