// The window program from its command line to its exit code, shared by main and the tests that
// run it as a process of its own.
#pragma once

#include <functional>

namespace hazewright {

class TAppForm;

// Answers --help and --version, or opens the main window with the files named and runs the event
// loop; returns the exit code. shown, when given, is called once the window is showing.
int RunProgram(int argc, char** argv, const std::function<void(TAppForm& form)>& shown = {});

}  // namespace hazewright
