// The inputs of a command-line run: file lists, folder walks, this process's shard and the
// mirrored output folders.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "imaging/run/batch.h"

namespace hazewright {

// The paths of a file list: one a line, or NUL-separated; empty entries are dropped. Nothing else
// is trimmed, so names with blanks, leading dashes or (NUL-separated) newlines stay whole.
std::vector<std::string> SplitFileList(std::string_view text, bool nullSeparated);

// The largest file list read: some two million paths.
inline constexpr std::size_t kMaxFileListBytes = std::size_t{256} << 20;

// The whole content of the list file name ("-": standard input), a regular file of at most
// kMaxFileListBytes. UsageError: "cannot read file list 'name': <reason>", the reason being
// "<name> is not a regular file", "<name> is larger than 256 MB" or the system's.
std::string ReadFileList(const std::string& name);

// Called for each entry a walk cannot read; the walk goes on without it.
using WalkProblem = std::function<void(const std::string& path, const std::string& reason)>;

struct GatherRules {
  bool recursive = false;
  Engine engine = Engine::kInternal;  // a walk keeps the files whose extension it writes
  std::string skipFolder;             // never walked into (the output folder); may be empty
};

struct GatheredInputs {
  std::vector<std::string> paths;  // named files, and each walked folder's files, in order
  // The deepest folder holding every input, a walked folder counting as itself: absolute,
  // lexically normal, without a trailing '/' (except "/" itself). Empty when there are none.
  std::string commonRoot;
};

// Turns the named inputs into the run's files. A folder is walked with rules.recursive and is a
// UsageError("'<path>' is a folder; use -r to blur the images below it") otherwise. A walk visits
// each folder's entries in byte order of their names, does not follow linked folders, and hands
// unreadable folders and files (and broken links with a fitting extension) to problem. A name
// that cannot be examined at all is kept as a file: its image then fails with the reason.
GatheredInputs GatherInputs(const std::vector<std::string>& named, const GatherRules& rules,
                            const WalkProblem& problem);

// The inputs of shard: sorts paths in byte order, then keeps positions index, index + count, ...
std::vector<std::string> TakeShard(std::vector<std::string> paths, const Shard& shard);

// The output folder of input under --mirror: outputFolder followed by the input's folder relative
// to root (a GatheredInputs::commonRoot).
std::string MirroredFolder(const std::string& outputFolder, const std::string& root,
                           const std::string& input);

}  // namespace hazewright
