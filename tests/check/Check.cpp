/*
 * Runs self-registering test cases and reports each as PASS, FAIL or KNOWN LIMITATION. TEST_CASE's
 * Registrar adds a case to cases() during static initialisation, before main runs. A case ends
 * early only through Fail or KnownLimitation, which throw CaseEnd for Run to catch. Row objects
 * keep a stack of table-row names in rows(), and Fail appends that stack to the failure text. main
 * picks the cases, runs them in order, and turns the counts into an exit code.
 */
#include "Check.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

namespace check {

namespace {

struct Case {
    const char* name;
    CaseBody body;
};

// A function-local static is built on first use, so a Registrar in another translation unit can
// push a case whatever order static initialisers run in.
std::vector<Case>& cases()
{
    static std::vector<Case> registered;
    return registered;
}

// Names of the Row objects now alive, outermost first; Fail lists them in that order.
std::vector<std::string>& rows()
{
    static std::vector<std::string> open;
    return open;
}

// What ends a case early; thrown by Fail and KnownLimitation only.
struct CaseEnd {
    bool limitation;
    std::string text;
};

enum class Outcome { Passed, Failed, Limited };

Outcome Run(const Case& c)
{
    rows().clear();
    try {
        c.body();
        std::printf("PASS   %s\n", c.name);
        return Outcome::Passed;
    } catch (const CaseEnd& end) {
        // "FAIL  " plus the format's space is as wide as "PASS   ", so the case names line up.
        std::printf("%s %s: %s\n", end.limitation ? "KNOWN LIMITATION" : "FAIL  ", c.name, end.text.c_str());
        return end.limitation ? Outcome::Limited : Outcome::Failed;
    } catch (const std::exception& error) {
        // Any other exception counts as a failure and reaches the final return.
        std::printf("FAIL   %s: unexpected exception: %s\n", c.name, error.what());
    } catch (...) {
        std::printf("FAIL   %s: unexpected exception\n", c.name);
    }
    return Outcome::Failed;
}

const Case* Find(std::string_view name)
{
    for (const Case& c : cases())
        if (name == c.name)
            return &c;
    return nullptr;
}

}  // namespace

Registrar::Registrar(const char* name, CaseBody body) { cases().push_back({name, body}); }

Row::Row(std::string name) { rows().push_back(std::move(name)); }
Row::~Row() { rows().pop_back(); }

void Fail(const char* file, int line, const std::string& what)
{
    std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
    for (const std::string& row : rows())
        text += " [row " + row + "]";
    // The Row destructors pop their names only as this throw unwinds the case, so every open row
    // is still listed in the text.
    throw CaseEnd{false, text};
}

void KnownLimitation(const std::string& reason) { throw CaseEnd{true, reason}; }

}  // namespace check

// Runs the cases named as arguments, or every case; exits 1 when one failed,
// SkipExitCode when none failed and one met a known limitation, else 0.
int main(int argc, char** argv)
{
    using namespace check;
    std::vector<const Case*> chosen;
    for (int i = 1; i < argc; ++i) {
        const Case* c = Find(argv[i]);
        if (c == nullptr) {
            std::printf("FAIL   no case named %s\n", argv[i]);
            return 1;
        }
        chosen.push_back(c);
    }
    if (chosen.empty())
        for (const Case& c : cases())
            chosen.push_back(&c);
    int failed = 0, limited = 0;
    for (const Case* c : chosen) {
        const Outcome outcome = Run(*c);
        // The comparison adds 0 or 1.
        failed += outcome == Outcome::Failed;
        limited += outcome == Outcome::Limited;
    }
    std::printf("%zu cases: %zu passed, %d failed, %d known limitations\n", chosen.size(),
                chosen.size() - failed - limited, failed, limited);
    std::fflush(stdout);
    // For example, 3 failed and 1 limited gives 1, while 0 failed and 2 limited gives
    // SkipExitCode; failures always win.
    return failed > 0 ? 1 : limited > 0 ? SkipExitCode : 0;
}
