// How every program's main runs.
#pragma once

namespace platform::base {

// Runs a program's body: an exception that reaches it ends the run with a message naming
// the program on standard error and status 1, never with the abort of an uncaught one
// (an input that asks for more memory than there is ends as any unusable input does).
int RunProgram(const char* name, int argc, char** argv, int (*body)(int, char**));

}  // namespace platform::base
