#pragma once
// Reads a secret (a password) without it ever being a command-line argument, where other users of
// the machine could see it: from the terminal, without echo, or from standard input when that is
// a pipe or a file.

#include <optional>
#include <string>

namespace zorn::cli {

// Whether standard input is a terminal (a console on Windows), where a prompt makes sense.
bool InputIsTerminal();

// One line: on a terminal after printing szPrompt to stderr, with echo off while it is typed; else
// the next line of standard input. The line end is not part of it. None at the end of the input.
std::optional<std::string> ReadSecretLine(const char* szPrompt);

} // namespace zorn::cli
