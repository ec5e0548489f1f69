#pragma once
// What holds an application's ports: the window's scan of them (one row per
// socket, in the window's order), and the service each holder runs for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sys/Applications.h"

struct HolderRow {
    std::uint16_t port;
    std::string protocol;  // "TCP" or "UDP"
    std::uint32_t pid;
    std::string program;  // UTF-8, as the window's columns
    std::string folder;
    std::optional<std::string> service;
};

// Thrown when the system would not give a socket table, or a lookup failed.
struct SystemNotAsked {
    std::string reason;
};

// The holders of the application's ports; SystemNotAsked when the system
// could not be asked. Acting on the rows afterwards goes through the same
// backend, which has bound each listed id to its process.
std::vector<HolderRow> ListHolders(const KnownApplication& application);

// The rows of that process, in the listing's order.
std::vector<HolderRow> RowsOf(const std::vector<HolderRow>& rows, std::uint32_t pid);
