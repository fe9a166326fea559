// File reading and safe publishing of outputs: nothing is ever overwritten or left half-written.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "imaging/codecs/codecs.h"

namespace hazewright {

// The whole file. Error: "Cannot open file "<path>". <reason>".
Bytes ReadFileBytes(const std::string& path);

// What publishing does when the output's name is taken.
enum class NameClash {
  kFail,      // raise "Cannot create file ... File exists"
  kNextFree,  // move on to "<base> (2)<ext>", "<base> (3)<ext>", ... of the same path
};

// Writes bytes to a fresh temporary file in path's folder and moves it to path without
// replacing anything (renameat2 RENAME_NOREPLACE, else link + unlink), so reserving the name and
// publishing the file are one atomic step. With kNextFree the walk starts at the first name that
// holds no file (FirstFreeNumber) and goes on past names taken meanwhile or by anything else
// (folders, links). The temporary file is removed on every failure. Returns the path written.
// Error: "Cannot create file "<path>". <reason>" (EEXIST's reason when the name was taken).
std::string PublishFile(const std::string& path, ByteSpan bytes,
                        NameClash clash = NameClash::kFail);

// While one exists on a thread, PublishFile calls it on that thread with each path it publishes,
// right after the file takes its name: a caller keeping a record of its outputs then trails the
// file system by one system call, not by the rest of the image's clean-up.
class PublishObserver {
 public:
  explicit PublishObserver(std::function<void(const std::string& path)> observer);
  ~PublishObserver();  // the observer before this one applies again
  PublishObserver(const PublishObserver&) = delete;
  PublishObserver& operator=(const PublishObserver&) = delete;

  void Notify(const std::string& path);

 private:
  std::function<void(const std::string&)> observer_;
  PublishObserver* previous_;
};

// A working file created exclusively (O_EXCL, O_NOFOLLOW) under a unique name
// <folder><prefix>XXXXXX<suffix>; removed when the object is destroyed.
class TempFile {
 public:
  // Error: "Cannot create file "<folder><prefix>...<suffix>". <reason>".
  TempFile(const std::string& folder, const std::string& prefix, const std::string& suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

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
  std::string path_;
  int fd_ = -1;
};

// "<strerror(err)>" as the system's reason text.
std::string SystemReason(int err);

}  // namespace hazewright
