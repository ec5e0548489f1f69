#pragma once
// The command line's output as UTF-8 text: tables aligned for a terminal,
// and JSON documents for scripts.

#include <string>
#include <string_view>
#include <vector>

#include "Holders.h"

// The window's column headings, and the one the command line adds.
inline constexpr std::string_view HolderHeadings[] = {"Port", "Tür", "Process ID", "Program Adı",
                                                      "Program Klasörü"};
inline constexpr std::string_view ServiceHeading = "Servis";

std::string ApplicationsTable();
std::string ApplicationsJson();

// The service column only when some row runs for a service.
std::string HoldersTable(const std::vector<HolderRow>& rows);
std::string HoldersJson(const std::vector<HolderRow>& rows);

// A JSON string: quotes, backslashes and control characters escaped. The
// text is valid UTF-8 already (the system's bytes that are not reach it as
// U+FFFD, as the window shows them).
std::string JsonString(std::string_view text);

// A text for one cell of a terminal's line: control characters, which could
// break the line or steer the terminal, shown as \xNN.
std::string CellText(std::string_view text);
