// File reading and safe publishing of outputs: nothing is ever overwritten or left half-written,
// and a killed process leaves no working file behind.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imaging/base/buffers.h"
#include "imaging/base/cancel.h"

namespace hazewright {

// The whole file, which must be a regular file once links are followed (a FIFO or a device
// would never end). Errors: "Cannot open file "<path>". <reason>", "<path> is not a regular
// file"; CancelledError once this thread's cancel flag (ScopedReadCancel, base/cancel.h) reads
// true.
Bytes ReadFileBytes(const std::string& path);

// What publishing does when the output's name is taken.
enum class NameClash {
  kFail,      // raise "Cannot create file ... File exists"
  kNextFree,  // move on to "<base> (2)<ext>", "<base> (3)<ext>", ... of the same path
};

// Writes the bytes in full, then gives the file its name in one step that fails when anything
// holds the name: nothing is ever replaced (not even through a dangling link), two writers, in
// one process or several, never get one name, and nobody sees a half-written output. Where the
// system has unnamed files the bytes go to one in path's folder first, so a killed process
// leaves no trace; elsewhere to a hidden ".hazewright-XXXXXXXX.part" file in that folder, which
// RemoveStalePartFiles clears away should a kill leave it. With kNextFree the walk starts at the
// first name that holds no file (FirstFreeNumber) and goes on past names taken meanwhile or by
// anything else (folders, links). On every failure the working file is removed. Returns the path
// written. Error: "Cannot create file "<path>". <reason>" ("File exists" when the name was taken).
std::string PublishFile(const std::string& path, ByteSpan bytes,
                        NameClash clash = NameClash::kFail);
// The same with the file's bytes in pieces, written in order (a picture's rows as they lie).
std::string PublishFile(const std::string& path, std::span<const ByteSpan> pieces,
                        NameClash clash = NameClash::kFail);

// While one exists, the outputs PublishFile names, on any thread, belong to one run. The next
// " (n)" worth trying for each name is remembered, so many outputs with one name cost a look
// each instead of a walk from 1 apiece (publishing still claims every name atomically and walks
// on past names taken meanwhile); and each output folder is swept once, before the run's first
// output there, of the hidden part files that killed runs left (RemoveStalePartFiles). One run
// at a time per process.
class ScopedPublishRun {
 public:
  ScopedPublishRun();
  ~ScopedPublishRun();
  ScopedPublishRun(const ScopedPublishRun&) = delete;
  ScopedPublishRun& operator=(const ScopedPublishRun&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
  State* previous_;
};

// Which file a name leads to: the same pair before and after the file takes its name.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what path names (links followed); nullopt when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// While one exists on a thread, PublishFile tells it on that thread about each output: `naming`
// just before the file tries a name (with the identity the file keeps under it), `published`
// right after the file took it. A caller keeping a record of its outputs can so note the name
// first; a process killed between the two steps leaves a record that, with IdentityOf, tells
// whether the file now under that name is this output. An exception from `naming` (the record
// could not be written) fails the publishing before the name is taken: nothing is published
// that the record does not account for.
class PublishObserver {
 public:
  using Naming = std::function<void(const std::string& path, FileIdentity file)>;
  using Published = std::function<void(const std::string& path)>;
  PublishObserver(Naming naming, Published published);
  ~PublishObserver();  // the observer before this one applies again
  PublishObserver(const PublishObserver&) = delete;
  PublishObserver& operator=(const PublishObserver&) = delete;

  void NotifyNaming(const std::string& path, FileIdentity file);
  void NotifyPublished(const std::string& path);

 private:
  Naming naming_;
  Published published_;
  PublishObserver* previous_;
};

// An input file read in parts straight into the caller's memory, for readers that know the
// file's layout; anything unexpected makes them fall back to ReadFileBytes, which reports it.
class InputFile {
 public:
  // False when path cannot be opened as a regular file.
  bool Open(const std::string& path);
  // The file's length in bytes, as it was when opened.
  std::uint64_t Size() const { return size_; }
  // Reads exactly the pieces, in order, from byte offset on. False when the file ends first or
  // a read fails. This thread's cancel flag is checked as ReadFileBytes does.
  bool ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces);
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

 private:
  int handle_ = -1;
  std::uint64_t size_ = 0;
};

// A working file in folder, private to this object: unnamed where the system and the file system
// have such files, so nothing outlives the process however it ends; elsewhere a new file of a
// unique name <folder><prefix>XXXXXXXX<suffix>, never one that existed nor reached through a link,
// removed when the object is destroyed (a sweep such as RemoveStaleWorkingFiles clears what a kill
// leaves).
class TempFile {
 public:
  // Error: "Cannot create file "<folder><prefix><suffix>". <reason>".
  TempFile(const std::string& folder, const std::string& prefix, const std::string& suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // The file's name; empty for an unnamed file.
  const std::string& Path() const { return path_; }
  // Replaces the file's content. Error: "Cannot create file "<path>". <reason>".
  void Write(ByteSpan bytes);
  // The same with the content gathered from pieces, written in order straight from their memory.
  void Write(std::span<const ByteSpan> pieces);
  // Error: "Cannot open file "<path>". <reason>".
  Bytes Read() const;
  // Reads the whole file into the pieces, in order, straight into their memory. False when the
  // file's length is not the pieces' total (what was read is then unspecified). Errors as Read.
  bool ReadExactly(std::span<const std::span<std::uint8_t>> pieces) const;

 private:
  std::string displayName_;  // what error messages call the file
  std::string path_;
  int handle_ = -1;
};

// Removes what a killed run of the named fallback can leave in the data folder: working files
// "temp????????.bmp" (regular files, not links) last changed more than a day ago. Errors are
// ignored; returns the number removed.
int RemoveStaleWorkingFiles(const std::string& dataFolder);

// Removes what a killed run can leave in an output folder on a file system without unnamed
// files: hidden part files ".hazewright-????????.part" (regular files, not links) last changed
// more than a day ago. Errors are ignored; returns the number removed.
int RemoveStalePartFiles(const std::string& folder);

// Turns unnamed files off (and on again where the system has them), as on a file system without
// them; for tests.
void SetUnnamedFilesEnabled(bool enabled);

// "<strerror(err)>" as the system's reason text.
std::string SystemReason(int err);

}  // namespace hazewright
