// Output names of a run: the path built from the save folder and the input, and the free
// " (n)" variant that never replaces an existing file.
#pragma once

#include <cstdint>
#include <string>

namespace hazewright {

// A path taken apart once: folder (up to and including the last '/'), base name and extension
// (from the last '.' of the file name, dot included; empty when the name has no dot).
struct SplitName {
  std::string folder;
  std::string base;
  std::string extension;
};

SplitName SplitFileName(const std::string& path);

// The extension of path's file name, dot included, letters A-Z lowered; empty when it has none.
std::string LowerExtension(const std::string& path);

// folder + base + extension for n < 2; otherwise folder + base + " (n)" + extension. Every
// candidate is built from the first path's parts, so a third copy is "photo (3).jpg", never
// "photo (2) (3).jpg".
std::string NumberedPath(const SplitName& name, int n);

// The first n from `from` on (1 = the plain name, then 2, 3, ...) whose NumberedPath is not an
// existing file (links followed; folders do not count).
int FirstFreeNumber(const SplitName& name, int from = 1);

// How many times the free-name search has looked for an existing file in this process; lets
// tests see that naming many outputs costs looks in proportion to their number.
std::uint64_t NameLooksMade();

// The first of path, "<base> (2)<ext>", "<base> (3)<ext>", ... under which no file (links
// followed; folders do not count) exists yet.
std::string MakeUniqueFileName(const std::string& path);

// The output path for input in saveFolder: the folder with a '/' appended unless it ends in one,
// the input's base name, and its extension with the letters A-Z lowered.
std::string OutputPathFor(const std::string& saveFolder, const std::string& input);

}  // namespace hazewright
