// File reading and safe publishing of outputs: nothing is ever overwritten or left half-written.
#pragma once

#include <string>

#include "imaging/codecs/codecs.h"

namespace hazewright {

// The whole file. Error: "Cannot open file "<path>". <reason>".
Bytes ReadFileBytes(const std::string& path);

// Writes bytes to a fresh temporary file in path's folder and moves it to path without
// replacing anything (renameat2 RENAME_NOREPLACE, else link + unlink). The temporary file is
// removed on every failure. Error: "Cannot create file "<path>". <reason>" (EEXIST's reason
// when the name was taken meanwhile).
void PublishFile(const std::string& path, ByteSpan bytes);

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
  // Error: "Cannot open file "<path>". <reason>".
  Bytes Read() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// "<strerror(err)>" as the system's reason text.
std::string SystemReason(int err);

}  // namespace hazewright
