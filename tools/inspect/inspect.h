// The inspect tool: each subcommand lives in its own inspect_<name>.cpp and registers itself
// with a static InspectCommand, so adding one never touches main.cpp.
#pragma once
#include <cstdint>
#include <string>

// Runs one subcommand; argv[0] is the subcommand's name. Returns the exit status.
using InspectFunction = int (*)(int argc, char** argv);

struct InspectCommand {
  InspectCommand(const char* name, const char* usage, InspectFunction run);
};

// JSON text helpers for the subcommands' output.
std::string jsonString(const std::string& text);

