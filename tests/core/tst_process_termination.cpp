// Ending a process by id, against a scripted system.

#include <limits>

#include "check/Check.h"
#include "support/FakeSystem.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;

TEST_CASE(anAcceptedTerminationReturnsTrueOnceTheProcessHasEnded)
{
    fake::FakeSystem system;
    ScopedSystem scope(system);
    system.processes[4242] = {u"/usr/bin/holder"};
    CHECK(KillProcessByPid(4242));
    // The process is opened with terminate and synchronize rights. After the termination it is
    // waited on once for 2000 ms, and the handle is closed.
    CHECK_EQ(system.opened, (std::vector<std::pair<DWORD, DWORD>>{{4242, PROCESS_TERMINATE | SYNCHRONIZE}}));
    CHECK_EQ(system.terminated, std::vector<DWORD>{4242});
    CHECK_EQ(system.waits, (std::vector<std::pair<DWORD, DWORD>>{{4242, 2000}}));
    CHECK_EQ(system.openHandles(), 0);
}

// An init that drops the signal, a frozen process: the system accepted the
// termination, but the process lives on.
TEST_CASE(aProcessThatOutlivesItsTerminationRaisesWaitTimeout)
{
    fake::FakeSystem system;
    ScopedSystem scope(system);
    fake::FakeProcess frozen{u"/usr/bin/holder"};
    frozen.outlivesTermination = true;
    system.processes[4242] = frozen;
    try {
        KillProcessByPid(4242);
        FAIL("no EOSError");
    } catch (const toolkit::EOSError& error) {
        CHECK_EQ(error.ErrorCode, WAIT_TIMEOUT);
        // 258 is the value of WAIT_TIMEOUT, checked in the line above.
        CHECK(error.Message().starts_with("System Error.  Code: 258.\r\n"));
    }
    CHECK_EQ(system.terminated, std::vector<DWORD>{4242});
    CHECK_EQ(system.waits.size(), std::size_t(1));
    CHECK_EQ(system.openHandles(), 0);
}

// Pid 1 refuses to open with ERROR_ACCESS_DENIED, and ids 777 and 0 have no process. Negative ids
// reach the system as the same 32 bits, so -1 is seen as 0xFFFFFFFF.
TEST_CASE(aRefusedOpenReturnsFalseWithoutRaising)
{
    const struct {
        const char* name;
        std::int32_t processId;
        DWORD idSeen;  // the id as the system receives it
    } rows[] = {
        {"no such process", 777, 777},
        {"id 0", 0, 0},
        {"access denied", 1, 1},
        {"minus one", -1, 0xFFFFFFFFu},
        {"most negative", std::numeric_limits<std::int32_t>::min(), 0x80000000u},
    };
    for (const auto& r : rows) {
        check::Row row(r.name);
        fake::FakeSystem system;
        ScopedSystem scope(system);
        system.processes[1] = {u"/sbin/init", ERROR_ACCESS_DENIED};
        // A refused open gives false without raising, and no termination or wait follows.
        CHECK(!KillProcessByPid(r.processId));
        CHECK_EQ(system.opened.size(), std::size_t(1));
        CHECK_EQ(system.opened[0].first, r.idSeen);  // the 32 bits, unchanged
        CHECK(system.terminated.empty());
        CHECK(system.waits.empty());
        CHECK_EQ(system.openHandles(), 0);
    }
}

TEST_CASE(aRefusedTerminationRaisesWithTheCodeAndClosesTheHandle)
{
    fake::FakeSystem system;
    ScopedSystem scope(system);
    system.processes[4242] = {u"/usr/bin/holder", NO_ERROR, NO_ERROR, ERROR_ACCESS_DENIED};
    // Fifty refusals in a row would leave fifty handles open if any refusal skipped closing its
    // handle.
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            KillProcessByPid(4242);
            FAIL("no EOSError");
        } catch (const toolkit::EOSError& error) {
            CHECK_EQ(error.ErrorCode, ERROR_ACCESS_DENIED);
            CHECK(error.Message().starts_with("System Error.  Code: 5.\r\n"));
        }
    }
    CHECK_EQ(system.openHandles(), 0);  // no handle left behind by any refusal
}
