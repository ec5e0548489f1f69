#pragma once
// The scripted system and the recording dialog host in force, with the lookup
// unit started on that system for the fixture's lifetime.

#include "FakeDialogs.h"
#include "ScriptedLookups.h"

namespace fake {

struct ScriptedSystem : ScriptedLookups {
    FakeDialogs dialogs;
};

}  // namespace fake
