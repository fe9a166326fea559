// Whole-text inputs of the command-line tool (file lists, reports), read with the same care as
// image inputs: regular files only, and a bound on their size.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace hazewright {

// Raised with the reason alone ("<path> is not a regular file", "<path> is larger than 256 MB",
// or the system's text); callers put their own context before it.
class TextInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of path, or of standard input for "-" when allowStandardInput. A FIFO,
// device or folder is refused without waiting on it; so is anything longer than limit bytes
// (standard input is read only up to the bound). nullopt when path does not exist and
// allowMissing. Errors: TextInputError.
std::optional<std::string> ReadTextInput(const std::string& path, std::size_t limit,
                                         bool allowStandardInput, bool allowMissing);

// "256 MB": the bound as the messages say it.
std::string MegabytesText(std::size_t bytes);

}  // namespace hazewright
