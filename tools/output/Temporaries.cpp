// The temporaries and children of a tool, kept where a signal handler can
// reach them: the lists change only while the cleanup signals are blocked, so
// the handler always sees them whole, and it calls only kill, waitpid, unlink
// and rmdir.
#include "tools/output/Temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "state/PrintableName.h"

namespace {

std::vector<std::string> temporaries;
std::vector<std::string> folders;
std::vector<pid_t> children;
std::vector<pid_t> helpers;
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
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

constexpr const char kMarker[] = ".partial-";

// The process id in a temporary's name, or 0 when the name is not one of ours.
// `from` is where the marker must start (npos: its last place in the name).
pid_t makerOf(const std::string& name, size_t from)
{
    const size_t at = from == std::string::npos ? name.rfind(kMarker) : from;
    if (name.empty() || name[0] != '.' || at == std::string::npos ||
        name.compare(at, sizeof kMarker - 1, kMarker) != 0) {
        return 0;
    }
    size_t p = at + sizeof kMarker - 1;
    unsigned long pid = 0;
    const size_t digitsAt = p;
    while (p < name.size() && name[p] >= '0' && name[p] <= '9' && pid < 0x7FFFFFFF) {
        pid = pid * 10 + static_cast<unsigned long>(name[p++] - '0');
    }
    if (p == digitsAt || p + 1 >= name.size() || name[p] != '-' || name[p + 1] < '0' || name[p + 1] > '9') {
        return 0;
    }
    return static_cast<pid_t>(pid);
}

bool processGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

void splitPath(const std::string& path, std::string& folder, std::string& base)
{
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Deletes the stale temporaries in `folder` ("" is the working folder); with a
// base name, only those made for that name.
void removeStale(const std::string& folder, const std::string* base)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = base == nullptr ? "" : "." + *base;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (base != nullptr && name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        if (processGone(makerOf(name, base == nullptr ? std::string::npos : prefix.size()))) {
            unlink((folder + name).c_str());
        }
    }
    closedir(dir);
}

void onSignal(int number)
{
    // A child asked to stop may still write its output by name (an encoder
    // finishing its file), after the unlink below and with nobody left to
    // remove it: so the children die outright, and are gone before the files.
    // Helpers clean up after themselves, given the chance.
    for (pid_t pid : helpers) {
        kill(pid, SIGTERM);
    }
    for (pid_t pid : helpers) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (pid_t pid : children) {
        kill(pid, SIGKILL);
    }
    for (pid_t pid : children) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (const std::string& t : temporaries) {
        unlink(t.c_str());
    }
    for (const std::string& f : folders) {
        rmdir(f.c_str());
    }
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

std::string temporaryName(const std::string& path, const std::string& suffix)
{
    // Hidden beside the final name, so that the rename stays on one file system.
    std::string folder;
    std::string base;
    splitPath(path, folder, base);
    return folder + "." + base + kMarker + std::to_string(getpid()) + "-" + std::to_string(serial++) + suffix;
}

void rememberTemporary(const std::string& temporary)
{
    SignalsHeld held;
    temporaries.push_back(temporary);
}

void forgetTemporary(const std::string& temporary)
{
    SignalsHeld held;
    temporaries.erase(std::remove(temporaries.begin(), temporaries.end(), temporary), temporaries.end());
}

void removeStaleTemporaries(const std::string& path)
{
    std::string folder;
    std::string base;
    splitPath(path, folder, base);
    removeStale(folder, &base);
}

void removeStaleTemporariesIn(const std::string& folder)
{
    removeStale(folder.empty() || folder.back() == '/' ? folder : folder + "/", nullptr);
}

bool createTemporary(const std::string& path, const std::string& suffix, std::string& temporary, std::string& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(path, suffix);
        SignalsHeld held;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            temporaries.push_back(name);
            temporary = name;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot create a file beside " + printableName(path) + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "cannot find a free temporary name beside " + printableName(path);
    return false;
}

void keepAttributes(const std::string& temporary, const std::string& replaced)
{
    struct stat st;
    if (stat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    // Only root may give a file away: a user keeps the group where they are in
    // it, and is otherwise left the owner, as sed -i leaves them. The owner is
    // set before the mode, since a change of owner clears the set-id bits.
    if (chown(temporary.c_str(), st.st_uid, st.st_gid) != 0 &&
        chown(temporary.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Owner and group stay the user's own.
    }
    if (chmod(temporary.c_str(), st.st_mode & 07777) != 0) {
        // The temporary is the user's own, so this does not fail.
    }
}

bool commitTemporary(const std::string& temporary, const std::string& path, std::string& error)
{
    keepAttributes(temporary, path);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + printableName(path) + ": " + std::strerror(errno);
        return false;
    }
    forgetTemporary(temporary);
    return true;
}

void removeTemporary(const std::string& temporary)
{
    unlink(temporary.c_str());
    forgetTemporary(temporary);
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
    folders.clear();
}

void rememberChild(pid_t pid)
{
    SignalsHeld held;
    children.push_back(pid);
}

void rememberHelper(pid_t pid)
{
    SignalsHeld held;
    helpers.push_back(pid);
}

void forgetChild(pid_t pid)
{
    SignalsHeld held;
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
    helpers.erase(std::remove(helpers.begin(), helpers.end(), pid), helpers.end());
}

void cleanUpOnSignals()
{
    for (int s : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        for (int t : kSignals) {
            sigaddset(&action.sa_mask, t);
        }
        sigaction(s, &action, nullptr);
    }
}
