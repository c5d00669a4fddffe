// Output paths and files: following links, telling files from streams, unnamed
// temporaries linked into place when complete.
#include "tools/output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "state/PrintableName.h"
#include "state/TemporaryFolder.h"
#include "tools/output/Temporaries.h"

namespace {

// As many links as the kernel follows in a path.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the last part of `path` while it is a symbolic link. False (errno
// set) when a link cannot be read or the chain is too long.
bool followLinks(const std::string& path, std::string& resolved)
{
    std::string p = path;
    for (int hops = 0;; ++hops) {
        char target[4096];
        const ssize_t n = readlink(p.c_str(), target, sizeof target);
        if (n < 0) {
            if (errno != EINVAL && errno != ENOENT) {
                return false;
            }
            resolved = p;
            return true;
        }
        if (hops == kMaxLinks || n == static_cast<ssize_t>(sizeof target)) {
            errno = ELOOP;
            return false;
        }
        const std::string next(target, static_cast<size_t>(n));
        p = next[0] == '/' ? next : folderOf(p) + next;
    }
}

}  // namespace

bool writeAll(int fd, const void* data, size_t bytes)
{
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Copies all of `from` (from its start) to `to`. On failure, readFailed says
// which side failed; errno is set.
bool copyAll(int from, int to, bool& readFailed)
{
    char block[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, block, sizeof block, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            readFailed = true;
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!writeAll(to, block, static_cast<size_t>(n))) {
            readFailed = false;
            return false;
        }
        at += n;
    }
}

}  // namespace

bool sameOutput(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    const std::string pathA = a == "-" ? "/dev/stdout" : a;
    const std::string pathB = b == "-" ? "/dev/stdout" : b;
    struct stat stA;
    struct stat stB;
    const bool existsA = stat(pathA.c_str(), &stA) == 0;
    const bool existsB = stat(pathB.c_str(), &stB) == 0;
    if (existsA || existsB) {
        return existsA && existsB && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
    }
    // Neither is there yet: where each would be made.
    std::string resolvedA;
    std::string resolvedB;
    if (!followLinks(pathA, resolvedA) || !followLinks(pathB, resolvedB) || baseOf(resolvedA) != baseOf(resolvedB)) {
        return false;
    }
    const std::string folderA = folderOf(resolvedA);
    const std::string folderB = folderOf(resolvedB);
    return stat(folderA.empty() ? "." : folderA.c_str(), &stA) == 0 &&
           stat(folderB.empty() ? "." : folderB.c_str(), &stB) == 0 && stA.st_dev == stB.st_dev &&
           stA.st_ino == stB.st_ino;
}

OutputTarget::~OutputTarget()
{
    if (stream_ >= 0) {
        close(stream_);
    }
}

std::string OutputTarget::writeError() const
{
    return "cannot write " + printableName(asked_) + ": " + std::strerror(errno);
}

bool OutputTarget::open(const std::string& path, std::string& error)
{
    asked_ = path;
    if (path == "-") {
        stream_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (stream_ < 0) {
            error = "cannot write to standard output: " + std::string(std::strerror(errno));
            return false;
        }
        beside_ = temporaryFolder() + "/stdout";
        removeStaleTemporaries(beside_);
        return true;
    }
    // What the path names, through every link: the kernel's own links to open
    // files (/dev/stdout) name no path a file could be put at, so a stream is
    // opened by the name as asked.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + printableName(path) + ": it is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A FIFO or a device: written in place, whatever reads it.
            stream_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (stream_ < 0) {
                error = writeError();
                return false;
            }
            beside_ = temporaryFolder() + "/" + baseOf(path);
            removeStaleTemporaries(beside_);
            return true;
        }
    } else if (errno != ENOENT) {
        error = writeError();
        return false;
    }
    std::string resolved;
    if (!followLinks(path, resolved)) {
        error = writeError();
        return false;
    }
    // A file, new or replaced: its folder must take one, and a file already
    // there must be one the user could open for writing, as a plain write
    // would: a read-only file is refused, not replaced behind its back.
    const std::string folder = folderOf(resolved);
    if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0 ||
        (stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0)) {
        error = writeError();
        return false;
    }
    final_ = resolved;
    beside_ = resolved;
    removeStaleTemporaries(resolved);
    return true;
}

bool OutputTarget::deliver(const std::string& written, std::string& error)
{
    if (!isStream()) {
        keepAttributes(written, final_);
        if (std::rename(written.c_str(), final_.c_str()) != 0) {
            error = writeError();
            return false;
        }
        forgetTemporary(written);
        return true;
    }
    const int from = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    bool readFailed = true;
    const bool ok = from >= 0 && copyAll(from, stream_, readFailed);
    if (!ok) {
        error = readFailed ? "cannot read " + printableName(written) + ": " + std::strerror(errno) : writeError();
    }
    if (from >= 0) {
        close(from);
    }
    removeTemporary(written);
    return ok;
}

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::openUnnamed(const std::string& folder, std::string& error)
{
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        return true;
    }
    // File systems without unnamed files: a hidden temporary, which a later
    // run removes if this one is killed before it can.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = target_.writeError();
        return false;
    }
    if (!createTemporary(target_.besidePath(), "", temporary_, error)) {
        error = target_.writeError();
        return false;
    }
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error = target_.writeError();
        removeTemporary(temporary_);
        temporary_.clear();
        return false;
    }
    return true;
}

bool OutputFile::open(const std::string& path, Streams streams, std::string& error)
{
    if (!target_.open(path, error)) {
        return false;
    }
    if (target_.isStream() && streams == Streams::Direct) {
        fd_ = target_.stream();
        direct_ = true;
        return true;
    }
    return openUnnamed(folderOf(target_.besidePath()), error);
}

bool OutputFile::openScratch(const OutputTarget& near, std::string& error)
{
    scratch_ = true;
    target_.asked_ = near.asked_;
    target_.beside_ = near.beside_;
    return openUnnamed(folderOf(target_.beside_), error);
}

bool OutputFile::write(const void* data, size_t bytes, std::string& error)
{
    if (!writeAll(fd_, data, bytes)) {
        error = target_.writeError();
        return false;
    }
    return true;
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t bytes, std::string& error)
{
    const char* p = static_cast<const char*>(data);
    off_t at = static_cast<off_t>(offset);
    while (bytes > 0) {
        const ssize_t n = pwrite(fd_, p, bytes, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = target_.writeError();
            return false;
        }
        p += n;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (scratch_) {
        abandon();
        return true;
    }
    if (direct_) {
        fd_ = -1;
        return true;
    }
    if (target_.isStream()) {
        bool readFailed = false;
        const bool ok = copyAll(fd_, target_.stream(), readFailed);
        if (!ok) {
            error = readFailed ? "cannot read back what was written for " + printableName(target_.asked()) + ": " +
                                     std::strerror(errno)
                               : target_.writeError();
        }
        abandon();
        return ok;
    }
    if (temporary_.empty() && !linkUnnamed()) {
        error = target_.writeError();
        abandon();
        return false;
    }
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed || !target_.deliver(temporary_, error)) {
        if (!closed) {
            error = target_.writeError();
        }
        abandon();
        return false;
    }
    temporary_.clear();
    return true;
}

bool OutputFile::linkUnnamed()
{
    // The unnamed file gets a hidden name for the moment of the rename, which
    // is what replaces an existing file in one step.
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_.finalPath(), "");
        rememberTemporary(name);
        if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
            temporary_ = name;
            return true;
        }
        const int why = errno;
        forgetTemporary(name);
        if (why != EEXIST) {
            errno = why;
            return false;
        }
    }
    return false;
}

void OutputFile::abandon()
{
    if (fd_ >= 0 && !direct_) {
        close(fd_);
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        removeTemporary(temporary_);
        temporary_.clear();
    }
}

std::string extensionOf(const std::string& path)
{
    const std::string base = baseOf(path);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    std::string extension = base.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}
