#pragma once
// Ownership of the event loop's objects: the loop and its event sources.

#include <systemd/sd-event.h>

#include <memory>

struct EventUnref {
    void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct EventSourceUnref {
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};

using EventLoop = std::unique_ptr<sd_event, EventUnref>;
// Unreferencing a source disables it first, so its handler never runs again.
using EventSource = std::unique_ptr<sd_event_source, EventSourceUnref>;
