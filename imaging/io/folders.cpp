// Working-file and default output folders, and the writable-folder probe (POSIX).
#include "imaging/io/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace hazewright {
namespace {

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir)
      home = entry->pw_dir;
  }
  return WithoutTrailingSlash(home);
}

// A folder such as XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs, with $HOME expanded;
// empty if absent. The file is a few shell-style assignments, so a line scan is all it needs.
std::string FromUserDirs(const std::string& home, const std::string& name) {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  const std::string key = name + "=";
  std::string line;
  std::string found;
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') found = value;  // the last assignment wins
  }
  return found;
}

// The path with links and "." / ".." resolved as far as it exists; the rest is kept as written.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) resolved = std::filesystem::path(path).lexically_normal();
  // "/usr/bin/" and "/usr/bin" must compare alike.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path())
    resolved = resolved.parent_path();
  return resolved;
}

// Whole components: /usr/local is not inside /usr/lo.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto inner = path.begin();
  for (const std::filesystem::path& part : folder) {
    if (part.empty()) continue;  // a trailing separator
    if (inner == path.end() || *inner != part) return false;
    ++inner;
  }
  return true;
}

}  // namespace

ProgramLayout BuiltProgramLayout() {
#if defined(HAZEWRIGHT_INSTALL_PREFIX) && defined(HAZEWRIGHT_BUILD_MARKER)
  return {HAZEWRIGHT_INSTALL_PREFIX, HAZEWRIGHT_BUILD_MARKER};
#else
  return {};
#endif
}

bool IsInstalledProgramFolder(const std::string& programFolder, const ProgramLayout& layout) {
  if (layout.installPrefix.empty() || programFolder.empty()) return false;
  const std::filesystem::path folder = Resolved(programFolder);
  std::error_code ignored;
  if (!layout.buildMarker.empty() && std::filesystem::exists(folder / layout.buildMarker, ignored))
    return false;
  return IsInside(folder, Resolved(layout.installPrefix));
}

bool IsFolderWritable(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += "chk.tmp";
  // O_EXCL with O_NOFOLLOW: an existing file or a link planted under that name answers false and
  // is never opened, followed or removed.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

std::string UserDataFolderPath() {
  const std::string xdg = Environment("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return WithoutTrailingSlash(xdg);
  return HomeFolder() + "/.local/share";
}

std::string DesktopFolderPath() {
  const std::string home = HomeFolder();
  const std::string configured = FromUserDirs(home, "XDG_DESKTOP_DIR");
  return WithoutTrailingSlash(configured.empty() ? home + "/Desktop" : configured);
}

std::string ChooseSaveFolderPath(const std::string& desktop, const std::string& pictures,
                                 const std::string& home) {
  for (const std::string& folder : {desktop, pictures, home}) {
    struct stat info {};
    if (!folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return folder;
  }
  return desktop;
}

std::string DefaultSaveFolderPath() {
  return ChooseSaveFolderPath(DesktopFolderPath(), PicturesFolderPath(), HomeFolderPath());
}

std::string PicturesFolderPath() {
  const std::string home = HomeFolder();
  const std::string configured = FromUserDirs(home, "XDG_PICTURES_DIR");
  return WithoutTrailingSlash(configured.empty() ? home + "/Pictures" : configured);
}

std::string HomeFolderPath() {
  return HomeFolder();
}

std::string ChooseDataFolder(const std::string& programFolder, const std::string& userDataFolder,
                             const std::string& company, const std::string& product,
                             const ProgramLayout& layout) {
  if (!IsInstalledProgramFolder(programFolder, layout) && IsFolderWritable(programFolder)) {
    return programFolder.empty() || programFolder.back() != '/' ? programFolder + '/'
                                                                : programFolder;
  }
  const std::string base = WithoutTrailingSlash(userDataFolder);
  const std::string companyFolder = base + '/' + company;
  const std::string productFolder = companyFolder + '/' + product;
  // A fresh account may not have ~/.local/share yet; without it every working file would fail.
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  ::mkdir(companyFolder.c_str(), 0777);
  ::mkdir(productFolder.c_str(), 0777);
  return productFolder + '/';
}

}  // namespace hazewright
