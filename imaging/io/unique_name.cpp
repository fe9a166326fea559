// Output names of a run and the free-name search.
#include "imaging/io/unique_name.h"

#include <sys/stat.h>

#include <atomic>

namespace hazewright {
namespace {

// Counts every existence check FileExists makes; relaxed order is enough because only the running
// total is read, through NameLooksMade.
std::atomic<std::uint64_t> nameLooks{0};

// Links are followed; a folder, a dangling link or nothing at all is not a file.
bool FileExists(const std::string& path) {
  nameLooks.fetch_add(1, std::memory_order_relaxed);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

SplitName SplitFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot before the name's start lies in a folder, so "a.b/photo" has no extension;
  // "photo.tar.gz" gives base "photo.tar" and extension ".gz".
  const std::size_t extStart = dot == std::string::npos || dot < nameStart ? path.size() : dot;
  return {path.substr(0, nameStart), path.substr(nameStart, extStart - nameStart),
          path.substr(extStart)};
}

std::string NumberedPath(const SplitName& name, int n) {
  // Both 0 and 1 give the plain, unnumbered name.
  if (n < 2) return name.folder + name.base + name.extension;
  return name.folder + name.base + " (" + std::to_string(n) + ")" + name.extension;
}

int FirstFreeNumber(const SplitName& name, int from) {
  int n = from < 2 ? 1 : from;
  while (FileExists(NumberedPath(name, n))) n = n < 2 ? 2 : n + 1;
  return n;
}

std::uint64_t NameLooksMade() {
  return nameLooks.load(std::memory_order_relaxed);
}

std::string LowerExtension(const std::string& path) {
  std::string ext = SplitFileName(path).extension;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string MakeUniqueFileName(const std::string& path) {
  const SplitName name = SplitFileName(path);
  // Each candidate costs one stat, counted in NameLooksMade.
  return NumberedPath(name, FirstFreeNumber(name));
}

std::string OutputPathFor(const std::string& saveFolder, const std::string& input) {
  const SplitName name = SplitFileName(input);
  std::string folder = saveFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  // The input's folder is dropped: "/in/Cat.JPG" with save folder "/out" gives "/out/Cat.jpg".
  return folder + name.base + LowerExtension(input);
}

}  // namespace hazewright
