// Gathering the inputs of a command-line run: lists, walks, shards and mirrored folders.
#include "cli/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/text_input.h"
#include "imaging/engines/blur_image.h"
#include "imaging/io/file_io.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Absolute and lexically normal, without a trailing '/': the form common roots are taken in.
fs::path Normal(const std::string& path) {
  // lexically_normal keeps a trailing separator as an empty filename, so "/a/b/" has no filename
  // and becomes "/a/b". The root "/" is left as it is, since its parent is itself.
  fs::path normal = fs::absolute(path).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// Compares element by element and stops at the first difference: "/a/b/c" and "/a/d" give "/a".
// Two absolute paths on the same root share at least "/".
fs::path CommonPrefix(const fs::path& a, const fs::path& b) {
  fs::path common;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j) {
    common /= *i;
  }
  return common;
}

// Device and inode identify a folder however its path is spelled, including through links or "..".
// valid stays false when nothing could be examined.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool valid = false;
};

// An empty or unreadable skip folder gives an invalid id, and then no folder is skipped.
FolderId IdOf(const std::string& folder) {
  struct stat info {};
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0) return {};
  return {info.st_dev, info.st_ino, true};
}

// Walks one folder tree depth first. POSIX calls rather than std::filesystem's iterator: the walk
// must tell a linked folder from a real one and report each unreadable entry without stopping.
class Walker {
 public:
  Walker(const GatherRules& rules, const WalkProblem& problem, std::vector<std::string>& out)
      : rules_(rules), problem_(problem), out_(out), skip_(IdOf(rules.skipFolder)) {}

  // All names are read and the handle closed before any recursion, so a deep tree holds only one
  // directory open at a time.
  void Walk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      problem_(folder, SystemReason(errno));
      return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error. Clearing errno first is the only way to
    // tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const int readError = errno;
    ::closedir(dir);
    // Names read before the error are still visited.
    if (readError != 0) problem_(folder, SystemReason(readError));
    // std::string compares bytes, so every run visits entries in the same order whatever order the
    // system returns them in.
    std::sort(names.begin(), names.end());

    // A folder named with a trailing '/' would otherwise produce "//" in the paths.
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    for (const std::string& name : names) Visit(prefix + name);
  }

 private:
  // lstat does not follow links, so a link to a folder is not S_ISDIR here and is never walked.
  void Visit(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      problem_(path, SystemReason(errno));
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      if (!(skip_.valid && skip_.device == info.st_dev && skip_.inode == info.st_ino)) Walk(path);
      return;
    }
    // The extension is checked before a link is followed, so broken links with other extensions
    // pass silently.
    if (!EngineWritesExtension(rules_.engine, LowerExtension(path))) return;
    // Only links are followed, with stat; the file or folder the link points to decides what
    // happens next.
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
      problem_(path, SystemReason(errno));  // a broken link or a loop of links
      return;
    }
    if (!S_ISREG(info.st_mode)) return;  // linked folders, devices, pipes
    // AT_EACCESS checks readability with the effective user and group ids.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
      problem_(path, SystemReason(errno));
      return;
    }
    out_.push_back(path);
  }

  const GatherRules& rules_;
  const WalkProblem& problem_;
  std::vector<std::string>& out_;
  FolderId skip_;
};

}  // namespace

// "a\n\nb\n" gives "a" and "b". Neither the empty middle entry nor the trailing separator produces
// an entry.
std::vector<std::string> SplitFileList(std::string_view text, bool nullSeparated) {
  const char separator = nullSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) paths.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// Any TextInputError is turned into a UsageError that names the list.
std::string ReadFileList(const std::string& name) {
  try {
    return *ReadTextInput(name, kMaxFileListBytes, true, false);
  } catch (const TextInputError& e) {
    throw UsageError("cannot read file list '" + name + "': " + e.what());
  }
}

GatheredInputs GatherInputs(const std::vector<std::string>& named, const GatherRules& rules,
                            const WalkProblem& problem) {
  GatheredInputs gathered;
  Walker walker(rules, problem, gathered.paths);
  std::optional<fs::path> root;
  for (const std::string& path : named) {
    struct stat info {};
    // A named link to a folder is walked: the user pointed at it.
    const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (folder && !rules.recursive) {
      throw UsageError("'" + path + "' is a folder; use -r to blur the images below it");
    }
    // A file contributes its parent folder to the root. For example, /p/x.jpg and the folder /p/q
    // give /p.
    const fs::path anchor = folder ? Normal(path) : Normal(path).parent_path();
    root = root ? CommonPrefix(*root, anchor) : anchor;
    if (folder) {
      walker.Walk(path);
    } else {
      gathered.paths.push_back(path);
    }
  }
  // With no named inputs, root stays empty and commonRoot stays empty too.
  if (root) gathered.commonRoot = root->string();
  return gathered;
}

// paths is taken by value and sorted, so every shard sees the same order. For example, five paths
// with index 1 and count 2 keep positions 1 and 3.
std::vector<std::string> TakeShard(std::vector<std::string> paths, const Shard& shard) {
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> mine;
  for (std::size_t i = static_cast<std::size_t>(shard.index); i < paths.size();
       i += static_cast<std::size_t>(shard.count)) {
    mine.push_back(std::move(paths[i]));
  }
  return mine;
}

std::string MirroredFolder(const std::string& outputFolder, const std::string& root,
                           const std::string& input) {
  // With root /p, the input /p/a/x.jpg gives outputFolder/a. An input directly in root gives ".",
  // and when no relative path can be formed the result is empty; both cases fall back to
  // outputFolder.
  const fs::path relative = Normal(input).parent_path().lexically_relative(root);
  if (relative.empty() || relative == ".") return outputFolder;
  return (fs::path(outputFolder) / relative).string();
}

}  // namespace hazewright
