// Reads the version block of an executable (or of any file holding one) into TEXEVersionData.
#include "dialogs/versioninfo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "dialogs/version_block.h"

namespace hazewright {
namespace {

// A read-only mapping of a whole file: only the pages we look at are read, which matters for
// large executables whose block sits in one small section.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    const int saved = errno;  // callers report errno after this object is gone
    if (data_ != nullptr) munmap(data_, size_);
    errno = saved;
  }

  // False with errno set when the file cannot be opened or mapped.
  bool Open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it does nothing for regular files.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = EISDIR;
    } else if (S_ISREG(info.st_mode) && info.st_size > 0) {
      void* data =
          mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) {
        error = errno;
      } else {
        data_ = data;
        size_ = static_cast<std::size_t>(info.st_size);
      }
    }
    close(fd);
    errno = error;
    return error == 0;
  }

  std::span<const std::uint8_t> Bytes() const {
    return {static_cast<const std::uint8_t*>(data_), size_};
  }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Where the fields of a section header sit, for 32- and 64-bit ELF.
struct SectionLayout {
  std::size_t nameAt, typeAt, linkAt, offsetAt, sizeAt, wordWidth, minEntrySize;
};
constexpr SectionLayout kElf32Sections{0, 4, 24, 16, 20, 4, 40};
constexpr SectionLayout kElf64Sections{0, 4, 40, 24, 32, 8, 64};
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint64_t kShnXindex = 0xFFFF;

struct SectionHeader {
  std::uint64_t name = 0, type = 0, link = 0, offset = 0, size = 0;
};

// Section headers of an ELF file whose table has been checked to lie inside the file.
class ElfSections {
 public:
  static bool IsElf(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
    return file.size() >= 4 && std::equal(std::begin(kMagic), std::end(kMagic), file.begin());
  }

  // Empty when the header or the section table does not fit in the file.
  static std::optional<ElfSections> Open(std::span<const std::uint8_t> file) {
    if (file.size() < 16 || !IsElf(file)) return std::nullopt;
    if ((file[4] != 1 && file[4] != 2) || (file[5] != 1 && file[5] != 2)) return std::nullopt;
    const bool is64 = file[4] == 2;
    if (file.size() < (is64 ? 64u : 52u)) return std::nullopt;
    ElfSections elf(file, file[5] == 2, is64 ? kElf64Sections : kElf32Sections);
    const std::size_t tableAt = is64 ? 0x3A : 0x2E;
    elf.tableOffset_ = is64 ? elf.Read(0x28, 8) : elf.Read(0x20, 4);
    elf.entrySize_ = elf.Read(tableAt, 2);
    const std::uint64_t declaredCount = elf.Read(tableAt + 2, 2);
    std::uint64_t nameTable = elf.Read(tableAt + 4, 2);
    if (elf.tableOffset_ == 0 || elf.tableOffset_ > file.size()) return std::nullopt;
    if (elf.entrySize_ < elf.layout_.minEntrySize) return std::nullopt;
    elf.fitting_ = (file.size() - elf.tableOffset_) / elf.entrySize_;
    elf.count_ = declaredCount;
    // Files with very many sections keep the real count and name table index in section 0.
    if (declaredCount == 0 || nameTable == kShnXindex) {
      SectionHeader first;
      elf.count_ = 1;
      if (!elf.Header(0, first)) return std::nullopt;
      elf.count_ = declaredCount == 0 ? first.size : declaredCount;
      if (nameTable == kShnXindex) nameTable = first.link;
    }
    if (elf.count_ > elf.fitting_) return std::nullopt;
    SectionHeader names;
    if (!elf.Header(nameTable, names) || !elf.Contents(names, elf.names_)) return std::nullopt;
    return elf;
  }

  // The contents of the first section with this name; empty when there is none.
  std::span<const std::uint8_t> Find(std::string_view name) const {
    SectionHeader header;
    for (std::uint64_t i = 0; i < count_ && Header(i, header); ++i) {
      std::span<const std::uint8_t> contents;
      if (NameIs(header.name, name) && Contents(header, contents)) return contents;
    }
    return {};
  }

 private:
  ElfSections(std::span<const std::uint8_t> file, bool bigEndian, const SectionLayout& layout)
      : file_(file), bigEndian_(bigEndian), layout_(layout) {}

  // Callers have checked that [offset, offset + width) lies in the file.
  std::uint64_t Read(std::size_t offset, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const std::size_t at = bigEndian_ ? offset + i : offset + width - 1 - i;
      value = value << 8 | file_[at];
    }
    return value;
  }

  bool Header(std::uint64_t index, SectionHeader& header) const {
    if (index >= count_ || index >= fitting_) return false;
    const std::size_t at = tableOffset_ + index * entrySize_;
    header.name = Read(at + layout_.nameAt, 4);
    header.type = Read(at + layout_.typeAt, 4);
    header.link = Read(at + layout_.linkAt, 4);
    header.offset = Read(at + layout_.offsetAt, layout_.wordWidth);
    header.size = Read(at + layout_.sizeAt, layout_.wordWidth);
    return true;
  }

  bool Contents(const SectionHeader& header, std::span<const std::uint8_t>& contents) const {
    if (header.type == kShtNobits || header.offset > file_.size()) return false;
    if (header.size > file_.size() - header.offset) return false;
    contents = file_.subspan(header.offset, header.size);
    return true;
  }

  bool NameIs(std::uint64_t at, std::string_view name) const {
    if (at >= names_.size() || names_.size() - at <= name.size()) return false;
    return std::memcmp(names_.data() + at, name.data(), name.size()) == 0 &&
           names_[at + name.size()] == 0;
  }

  std::span<const std::uint8_t> file_;
  bool bigEndian_;
  SectionLayout layout_;
  std::uint64_t tableOffset_ = 0, entrySize_ = 0, count_ = 0, fitting_ = 0;
  std::span<const std::uint8_t> names_;
};

// Steps shared by the readers: size, buffer, read. The buffer is freed on every path by the
// vector, including when an error leaves.
std::vector<std::uint8_t> ReadVersionBlock(const std::string& path) {
  const std::uint32_t size = GetFileVersionInfoSize(path);
  if (size == 0) {
    const int error = errno;
    throw OsError(error);
  }
  std::vector<std::uint8_t> buffer(size);
  if (!GetFileVersionInfo(path, buffer)) {
    const int error = errno;
    throw OsError(error);
  }
  return buffer;
}

constexpr std::pair<const char16_t*, std::u16string TEXEVersionData::*> kFields[] = {
    {u"\\CompanyName", &TEXEVersionData::CompanyName},
    {u"\\FileDescription", &TEXEVersionData::FileDescription},
    {u"\\FileVersion", &TEXEVersionData::FileVersion},
    {u"\\InternalName", &TEXEVersionData::InternalName},
    {u"\\LegalCopyright", &TEXEVersionData::LegalCopyright},
    {u"\\LegalTrademarks", &TEXEVersionData::LegalTrademarks},
    {u"\\OriginalFileName", &TEXEVersionData::OriginalFileName},
    {u"\\ProductName", &TEXEVersionData::ProductName},
    {u"\\ProductVersion", &TEXEVersionData::ProductVersion},
    {u"\\Comments", &TEXEVersionData::Comments},
    {u"\\PrivateBuild", &TEXEVersionData::PrivateBuild},
    {u"\\SpecialBuild", &TEXEVersionData::SpecialBuild},
};

std::string OsErrorMessage(int code) {
  return "System Error.  Code: " + std::to_string(code) + ".\n" +
         std::system_category().message(code);
}

}  // namespace

// ELF files are searched through their section headers only: scanning them would also find the
// root key that this reader itself keeps in its read-only data.
std::span<const std::uint8_t> FindVersionBlock(std::span<const std::uint8_t> file) {
  if (ElfSections::IsElf(file)) {
    const std::optional<ElfSections> elf = ElfSections::Open(file);
    if (!elf) return {};
    const std::span<const std::uint8_t> section = elf->Find(kVersionSectionName);
    return section.first(VersionRootLength(section));
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (const std::size_t length = VersionRootLength(file.subspan(at))) {
      return file.subspan(at, length);
    }
  }
  return {};
}

OsError::OsError(int code) : std::runtime_error(OsErrorMessage(code)), code_(code) {}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
  MappedFile file;
  if (!file.Open(path)) return 0;
  const std::span<const std::uint8_t> block = FindVersionBlock(file.Bytes());
  if (block.empty()) {
    errno = ENODATA;
    return 0;
  }
  return static_cast<std::uint32_t>(block.size());
}

bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> buffer) {
  MappedFile file;
  if (!file.Open(path)) return false;
  const std::span<const std::uint8_t> block = FindVersionBlock(file.Bytes());
  if (block.empty()) {
    errno = ENODATA;
    return false;
  }
  const std::size_t copied = std::min(block.size(), buffer.size());
  std::memcpy(buffer.data(), block.data(), copied);
  std::fill(buffer.begin() + copied, buffer.end(), 0);
  return true;
}

void GetEXEVersionData(const std::string& path, TEXEVersionData& data) {
  const std::vector<std::uint8_t> block = ReadVersionBlock(path);
  VersionValue translation;
  if (!VerQueryValue(block, u"\\VarFileInfo\\Translation\\", translation) ||
      std::min<std::size_t>(translation.length, translation.data.size()) < 4) {
    throw OsError(ENODATA);
  }
  // Only the first translation counts, even when its table is missing and another one exists.
  const Translation first{
      static_cast<std::uint16_t>(translation.data[0] | translation.data[1] << 8),
      static_cast<std::uint16_t>(translation.data[2] | translation.data[3] << 8)};
  const std::u16string table = u"\\StringFileInfo\\" + TranslationKey(first);
  for (const auto& [key, field] : kFields) {
    VersionValue value;
    if (VerQueryValue(block, table + key, value)) data.*field = VersionValueText(value);
  }
}

std::uint32_t GetEXEFileVersionMS(const std::string& path) {
  const std::vector<std::uint8_t> block = ReadVersionBlock(path);
  VersionValue fixed;
  if (!VerQueryValue(block, u"\\", fixed) ||
      std::min<std::size_t>(fixed.length, fixed.data.size()) < kFixedFileInfoSize) {
    throw OsError(ENODATA);
  }
  const auto word = [&fixed](std::size_t at) {
    return static_cast<std::uint32_t>(fixed.data[at] | fixed.data[at + 1] << 8 |
                                      fixed.data[at + 2] << 16 |
                                      std::uint32_t{fixed.data[at + 3]} << 24);
  };
  if (word(0) != kFixedFileInfoSignature) throw OsError(ENODATA);
  return word(8);
}

}  // namespace hazewright
