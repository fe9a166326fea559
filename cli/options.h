// Command-line options of hazewright-cli: what the user asked for, or the one-line usage error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/batch.h"

namespace hazewright {

inline constexpr char kProgramName[] = "hazewright-cli";

// A mistake in the command line; the message is the one-line reason, without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CliOptions {
  Engine engine = Engine::kInternal;
  int intensity = 1;
  std::optional<std::string> outputFolder;  // none: the desktop folder
  int jobs = 0;                             // 0: one per processor
  bool keepGoing = false;
  int maxMegapixels = 0;  // 0: the built-in bound
  bool quiet = false;
  bool help = false;     // --help was given; nothing else was checked
  bool version = false;  // --version was given; nothing else was checked
  std::vector<std::string> files;
};

// Parses the arguments after the program name. Options and files may be mixed; "--" ends the
// options. --help and --version win as soon as they are met. Checks that -o names an existing
// folder and that at least one file is given. Throws UsageError.
CliOptions ParseArguments(const std::vector<std::string>& args);

// Throws UsageError unless folder exists and is a folder.
void CheckOutputFolder(const std::string& folder);

// "Try 'hazewright-cli --help' for more information."
std::string HelpHint();

// The --help text, ending in a newline.
std::string UsageText();

}  // namespace hazewright
