/*
 * Creates files that only their owner may read and write: writePrivateFile replaces a file's
 * contents with given bytes, and copyToPrivateFile streams one file into a new one in 64 KiB
 * chunks. Both open through openPrivate, push bytes through writeAll, which loops over partial
 * writes, and hold descriptors in Descriptor, whose explicit close turns a failing final close
 * into a write error. Every failure becomes a std::runtime_error carrying the path and the errno
 * text.
 */
#include "app/common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace app {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Reads errno when called, so it must run before any other system call that could overwrite errno.
std::runtime_error failure(const std::string& what, const std::string& path) {
  return std::runtime_error(what + path + ": " + std::strerror(errno));
}

// Opens the file for writing as its owner's only; the mode is set again in case the file was there.
int openPrivate(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, kOwnerOnly);
  if (fd < 0) throw failure("cannot write ", path);
  // The mode given to open is filtered by the process's file mode mask and is ignored for an
  // existing file; fchmod sets 0600 in both cases.
  if (::fchmod(fd, kOwnerOnly) != 0) {
    // The error is built before close so its text reports fchmod's errno, not whatever close might
    // set.
    auto error = failure("cannot restrict ", path);
    ::close(fd);
    throw error;
  }
  return fd;
}

void writeAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as a failure, so the loop cannot spin forever.
    if (n <= 0) throw failure("cannot write ", path);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // The close of a written file reports a late write failure.
  void close(const std::string& path) {
    // The descriptor is set to -1 before closing, so the destructor does not close it a second
    // time even when this throws.
    const int rc = ::close(std::exchange(fd, -1));
    if (rc != 0) throw failure("cannot write ", path);
  }
};

}  // namespace

void writePrivateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  Descriptor out{openPrivate(path, O_TRUNC)};
  writeAll(out.fd, bytes.data(), bytes.size(), path);
  out.close(path);
}

void copyToPrivateFile(const std::string& source, const std::string& target) {
  Descriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw failure("cannot read ", source);
  // O_EXCL makes the open fail when the target already exists; that throw happens outside the try,
  // so an existing target is never unlinked.
  Descriptor out{openPrivate(target, O_EXCL)};
  try {
    std::array<uint8_t, size_t{64} * 1024> buffer{};
    for (;;) {
      const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw failure("cannot read ", source);
      if (n == 0) break;
      writeAll(out.fd, buffer.data(), static_cast<size_t>(n), target);
    }
    out.close(target);
  } catch (...) {
    ::unlink(target.c_str());
    throw;
  }
}

}  // namespace app
