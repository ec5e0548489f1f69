#pragma once
// The scripted system in force, with the lookup unit started on that system
// for the fixture's lifetime. Free of Qt, like the units it drives.

#include "FakeSystem.h"
#include "sys/TcpMenSet.h"

namespace fake {

struct ScriptedLookups {
    FakeSystem system;
    platform::ScopedSystem scope{system};

    ScriptedLookups() { InitializeTcpMenSet(); }
    ~ScriptedLookups() { FinalizeTcpMenSet(); }
    ScriptedLookups(const ScriptedLookups&) = delete;
    ScriptedLookups& operator=(const ScriptedLookups&) = delete;
};

}  // namespace fake
