/*
 * Keeps the plugins' files private to their owner: directories are created with mode 0700 and
 * files with 0600. writeFileAtomically replaces a file by writing a hidden temporary file beside
 * it, flushing and syncing it, and then renaming it over the target.
 */
#include "plugins/common/directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace plugins {

namespace fs = std::filesystem;

void ensurePrivateDirectory(const fs::path& dir) {
  fs::create_directories(dir);
  // The replace option sets exactly owner read, write and search, even on a directory that already
  // existed with wider rights.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

fs::path dataDirectory(const fs::path& dataDir) {
  if (dataDir.empty()) throw std::runtime_error("No data directory: set VINTREL_DATA_DIR");
  ensurePrivateDirectory(dataDir);
  return dataDir;
}

fs::path unsentFilesDirectory(const fs::path& dataDir) {
  // Under the data directory, not the system's temporary folder: a reboot or the temporary-file
  // cleaner must not take the photos of a form that is still queued.
  fs::path dir = dataDirectory(dataDir) / "unsent_files";
  ensurePrivateDirectory(dir);
  return dir;
}

void ensurePrivateFile(const fs::path& file) {
  // Without O_TRUNC, an existing file keeps its contents. The mode argument only applies when the
  // file is created, so fchmod narrows an existing file too.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw std::runtime_error("Cannot create " + file.string());
  const int rc = ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  if (rc != 0) throw std::runtime_error("Cannot restrict " + file.string());
}

void writeFileAtomically(const fs::path& file, const std::string& contents) {
  writeFileAtomically(file, [&](std::ostream& out) { out.write(contents.data(), std::streamsize(contents.size())); });
}

void writeFileAtomically(const fs::path& file, const std::function<void(std::ostream&)>& write) {
  fs::create_directories(file.parent_path());
  // The temporary file sits in the same folder so the rename stays on one filesystem. For "a.json"
  // it is named ".a.json.XXXXXX", and mkstemp replaces the last six characters.
  std::string tmp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) throw std::runtime_error("Cannot write " + file.string());
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  auto fail = [&](const std::string& what) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw std::runtime_error(what + file.string());
  };
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    try {
      write(out);
    } catch (...) {
      out.close();
      ::close(fd);
      ::unlink(tmp.c_str());
      throw;  // what the writer found wrong (a text that is not UTF-8, say) is the reason
    }
    out.flush();
    if (!out) fail("Cannot write ");
  }
  ::fsync(fd);
  ::close(fd);
  // The rename swaps the target in one step. If it fails, the old file stays and the temporary
  // file is deleted.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("Cannot replace " + file.string());
  }
}

}  // namespace plugins
