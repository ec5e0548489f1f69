#pragma once
// The scripted system and the recording dialog host in force, with the lookup
// unit started on that system for the fixture's lifetime.

#include "FakeDialogs.h"
#include "FakeSystem.h"
#include "sys/TcpMenSet.h"

namespace fake {

struct ScriptedSystem {
    FakeSystem system;
    platform::ScopedSystem scope{system};
    FakeDialogs dialogs;

    ScriptedSystem() { InitializeTcpMenSet(); }
    ~ScriptedSystem() { FinalizeTcpMenSet(); }
    ScriptedSystem(const ScriptedSystem&) = delete;
    ScriptedSystem& operator=(const ScriptedSystem&) = delete;
};

}  // namespace fake
