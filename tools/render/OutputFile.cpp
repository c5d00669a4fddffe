// Output files written under a temporary name and renamed when complete.
#include "tools/render/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The temporaries a signal handler must remove. A handler may only call
// async-signal-safe functions, so the names are kept in fixed storage.
constexpr int kMaxTemporaries = 4;
constexpr size_t kMaxPath = 4096;
char pendingNames[kMaxTemporaries][kMaxPath];
volatile sig_atomic_t pendingUsed[kMaxTemporaries];

// Gives the slot taken, or -1 when the name and its closing zero do not fit in kMaxPath or every
// slot is in use.
int rememberTemporary(const std::string& name) {
    if (name.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (pendingUsed[i] == 0) {
            std::memcpy(pendingNames[i], name.c_str(), name.size() + 1);
            // The flag goes up only after the copy, because the handler unlinks any name whose
            // flag is set.
            pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void forgetTemporary(const std::string& name) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (pendingUsed[i] != 0 && name == pendingNames[i]) pendingUsed[i] = 0;
    }
}

void onSignal(int signalNumber) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (pendingUsed[i] != 0) unlink(pendingNames[i]);
    }
    // With the default action back, the raised signal ends the process, so its parent sees a death
    // by signal and not an ordinary exit.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Reads errno, so it has to be called before anything else can change it.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

void removeTemporariesOnSignals() {
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    signal(SIGHUP, onSignal);
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(const std::string& path, std::string& error) {
    path_ = path;
    std::string pattern = path + ".tmp-XXXXXX";
    // mkstemp fills in the X's in place and creates the file, so `pattern` then holds the real
    // name. It lies beside `path`, which keeps the later rename on one file system.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = systemError("cannot create a temporary file beside", path);
        return false;
    }
    temporary_ = pattern;
    rememberTemporary(temporary_);
    // mkstemp makes the file private; give it the mode an ordinary new file gets.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = systemError("cannot write", temporary_);
        // When fdopen fails the descriptor is still ours, and abandon closes only file_, which is
        // null here.
        close(fd);
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t bytes, std::string& error) {
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        error = systemError("cannot write", temporary_);
        return false;
    }
    return true;
}

// Overwrites earlier bytes, then returns to the old position so that later writes carry on from
// there.
bool OutputFile::writeAt(uint64_t offset, const void* data, size_t bytes, std::string& error) {
    const off_t here = ftello(file_);
    if (here < 0 || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 || !write(data, bytes, error) ||
        fseeko(file_, here, SEEK_SET) != 0) {
        if (error.empty()) error = systemError("cannot seek in", temporary_);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    std::FILE* f = file_;
    // Cleared first, so that abandon on the failure paths below does not close the stream a second
    // time.
    file_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f) != 0) {
        error = systemError("cannot write", temporary_);
        std::fclose(f);
        abandon();
        return false;
    }
    if (std::fclose(f) != 0) {
        error = systemError("cannot write", temporary_);
        abandon();
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = systemError("cannot rename the finished file to", path_);
        abandon();
        return false;
    }
    forgetTemporary(temporary_);
    // An empty name tells abandon, which the destructor calls, that there is nothing left to
    // delete.
    temporary_.clear();
    return true;
}

// Each step clears what it released, so a second call, or one after commit, does nothing.
void OutputFile::abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        forgetTemporary(temporary_);
        temporary_.clear();
    }
}
