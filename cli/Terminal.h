#pragma once
// Standard input, output and error as the command line uses them: UTF-8 text
// out, written as UTF-16 to a Windows console so that its letters show
// whatever the console's code page, and bytes unchanged to a file or a pipe;
// lines typed in on the terminal.

#include <optional>
#include <string>
#include <string_view>

void WriteOut(std::string_view text);
void WriteErr(std::string_view text);

// Whether standard input is a terminal (a console on Windows).
bool InputIsTerminal();

// One line from standard input, without its end; none at the end of the input.
std::optional<std::string> ReadLine();
