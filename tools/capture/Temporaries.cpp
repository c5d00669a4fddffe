// The temporaries and children of a capture, kept where a signal handler can
// reach them: the lists change only while the cleanup signals are blocked, so
// the handler always sees them whole, and it calls only unlink and kill.
#include "tools/capture/Temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Read by onSignal, so code outside the handler changes this list and the two below only while a
// SignalsHeld is alive.
std::vector<std::string> temporaries;
std::vector<std::string> folders;
std::vector<pid_t> children;
// Goes up on each attempt, not only on success, so a retry after a name clash tries a different
// name.
unsigned serial = 0;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the cleanup signals for as long as it lives.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals) {
            sigaddset(&set, s);
        }
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    // Restores the mask it found instead of unblocking, so a signal the caller had already blocked
    // stays blocked.
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

void forget(const std::string& temporary)
{
    SignalsHeld held;
    temporaries.erase(std::remove(temporaries.begin(), temporaries.end(), temporary), temporaries.end());
}

void onSignal(int number)
{
    // Children are signalled first, then files are unlinked, then folders removed, since rmdir
    // only takes an empty folder.
    for (pid_t pid : children) {
        kill(pid, SIGTERM);
    }
    for (const std::string& t : temporaries) {
        unlink(t.c_str());
    }
    for (const std::string& f : folders) {
        rmdir(f.c_str());
    }
    // The signal is blocked while its own handler runs, so the raised one stays pending until the
    // handler returns; the default action then ends the process, and its parent sees a death by
    // that signal.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

bool createTemporary(const std::string& path, const std::string& suffix, std::string& temporary,
                     std::string& error)
{
    // The temporary is hidden beside the final name, so that the rename stays on one file system.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // With path "out/a.mp4", suffix ".part", process 120 and serial 0 this gives
        // "out/.a.mp4.120-0.part".
        const std::string name = folder + "." + base + "." + std::to_string(getpid()) + "-" +
                                 std::to_string(serial++) + suffix;
        // Held from before the file is made until it is listed, so that a signal on this thread
        // cannot fall between the two and leave the file behind.
        SignalsHeld held;
        // O_EXCL makes an existing name fail with EEXIST, the one error worth another attempt.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            temporaries.push_back(name);
            temporary = name;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot create a file beside " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "cannot find a free temporary name beside " + path;
    return false;
}

bool commitTemporary(const std::string& temporary, const std::string& path, std::string& error)
{
    // After a failed rename the temporary stays listed, so a later cleanup still removes it.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        return false;
    }
    forget(temporary);
    return true;
}

void removeTemporary(const std::string& temporary)
{
    // Unlinked before it is forgotten: a signal in between merely unlinks a missing name.
    unlink(temporary.c_str());
    forget(temporary);
}

void removeAllTemporaries()
{
    SignalsHeld held;
    for (const std::string& t : temporaries) {
        unlink(t.c_str());
    }
    temporaries.clear();
    for (const std::string& f : folders) {
        rmdir(f.c_str());
    }
    folders.clear();
}

void rememberFolder(const std::string& folder)
{
    SignalsHeld held;
    folders.push_back(folder);
}

void keepFolders()
{
    SignalsHeld held;
    // Only the list is emptied; the folders stay on disk.
    folders.clear();
}

void rememberChild(pid_t pid)
{
    SignalsHeld held;
    children.push_back(pid);
}

void forgetChild(pid_t pid)
{
    SignalsHeld held;
    // A pid left here after its child was waited for could be reused, and the handler would then
    // signal an unrelated process.
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
}

void cleanUpOnSignals()
{
    for (int s : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Each handler blocks all the cleanup signals, so a second one cannot interrupt a cleanup
        // under way on the same thread.
        for (int t : kSignals) {
            sigaddset(&action.sa_mask, t);
        }
        sigaction(s, &action, nullptr);
    }
}
