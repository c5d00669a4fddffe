// Starting, feeding and waiting for an ffmpeg process.
#include "tools/capture/Encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/output/OutputFile.h"
#include "tools/output/Temporaries.h"

extern char** environ;

namespace {

constexpr int kPipeBytes = 1 << 20;

// The last non-empty line of what the process printed, trimmed to one line.
std::string lastLine(int fd)
{
    std::string text;
    if (fd >= 0 && lseek(fd, 0, SEEK_SET) == 0) {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = read(fd, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(n));
            if (text.size() > 65536) {
                text.erase(0, text.size() - 4096);
            }
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    const size_t cut = text.find_last_of("\r\n");
    if (cut != std::string::npos) {
        text.erase(0, cut + 1);
    }
    if (text.size() > 300) {
        text.resize(300);
    }
    return text;
}

}  // namespace

EncoderProcess::~EncoderProcess()
{
    stop();
}

bool EncoderProcess::start(const std::string& program, const std::vector<std::string>& arguments, bool pipeInput,
                           std::string& error, Input extra, bool pipeOutput)
{
    program_ = program;
    int pipeFds[2] = {-1, -1};
    if (pipeInput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe to " + program + ": " + std::strerror(errno);
        return false;
    }
    int outFds[2] = {-1, -1};
    if (pipeOutput && pipe2(outFds, O_CLOEXEC) != 0) {
        error = "cannot make a pipe from " + program + ": " + std::strerror(errno);
        if (pipeInput) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        return false;
    }
    // A frame is megabytes: with the default 64 KiB pipe, both sides spend more
    // time switching than copying. 1 MiB is what an ordinary user may ask for;
    // a smaller pipe still works, only slower.
    if (pipeInput) {
        fcntl(pipeFds[1], F_SETPIPE_SZ, kPipeBytes);
    }
    // An unnamed file, so that nothing is left behind, and one the process can
    // fill however much it says without ever blocking on us.
    FILE* messages = tmpfile();
    if (messages == nullptr) {
        error = "cannot make a file for " + program + "'s messages: " + std::strerror(errno);
        if (pipeInput) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        if (pipeOutput) {
            close(outFds[0]);
            close(outFds[1]);
        }
        return false;
    }
    messages_ = fcntl(fileno(messages), F_DUPFD_CLOEXEC, 0);
    fclose(messages);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeInput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (pipeOutput) {
        posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, messages_, 2);
    // Through a copy above the low numbers, so that the dup2 always happens and
    // clears close-on-exec even when the file already has the wanted number.
    const int extraCopy = extra.fd >= 0 ? fcntl(extra.fd, F_DUPFD_CLOEXEC, 10) : -1;
    if (extraCopy >= 0) {
        posix_spawn_file_actions_adddup2(&actions, extraCopy, extra.as);
    }

    // The child starts with default signal handling and nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // A cleanup signal between the start and the remembering would miss the child.
    sigset_t cleanup;
    sigset_t saved;
    sigemptyset(&cleanup);
    sigaddset(&cleanup, SIGINT);
    sigaddset(&cleanup, SIGTERM);
    sigaddset(&cleanup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &cleanup, &saved);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (result == 0) {
        if (helper_) {
            rememberHelper(pid);
        } else {
            rememberChild(pid);
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (extraCopy >= 0) {
        close(extraCopy);
    }
    if (pipeInput) {
        close(pipeFds[0]);
    }
    if (pipeOutput) {
        close(outFds[1]);
    }
    if (result != 0) {
        if (pipeInput) {
            close(pipeFds[1]);
        }
        if (pipeOutput) {
            close(outFds[0]);
        }
        close(messages_);
        messages_ = -1;
        error = result == ENOENT ? "cannot run " + program + ": not found (is it installed?)"
                                 : "cannot run " + program + ": " + std::strerror(result);
        return false;
    }
    pid_ = pid;
    input_ = pipeInput ? pipeFds[1] : -1;
    output_ = pipeOutput ? outFds[0] : -1;
    return true;
}

bool EncoderProcess::write(const void* data, size_t size, std::string& error)
{
    if (!writeAll(input_, data, size)) {
        // It stopped reading; finish() tells why, from its exit and its messages.
        error = program_ + (errno == EPIPE ? " stopped reading its input" : ": " + std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

void EncoderProcess::endInput()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

bool EncoderProcess::finish(std::string& error)
{
    endInput();
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    if (pid_ <= 0) {
        error = program_ + " is not running";
        return false;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    forgetChild(pid_);
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        close(messages_);
        messages_ = -1;
        return true;
    }
    std::string detail = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                           : "killed by signal " + std::to_string(WTERMSIG(status));
    said_ = lastLine(messages_);
    error = program_ + " failed (" + detail + ")" + (said_.empty() ? "" : ": " + said_);
    close(messages_);
    messages_ = -1;
    return false;
}

void EncoderProcess::terminate()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
    }
}

void EncoderProcess::stop()
{
    endInput();
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        forgetChild(pid_);
        pid_ = -1;
    }
    if (messages_ >= 0) {
        close(messages_);
        messages_ = -1;
    }
}
