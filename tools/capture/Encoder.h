// ffmpeg as a separate process: started with an argument vector (never through
// a shell), fed on its standard input when asked, its messages kept so that a
// failure can be told in one line.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class EncoderProcess {
public:
    EncoderProcess() = default;
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // A file of ours the process gets as one of its descriptors.
    struct Input {
        int fd;
        int as;
    };

    // Runs `program` (looked up on PATH) with `arguments` (argv[1] on). With
    // pipeInput the process reads what write() sends; otherwise its input is
    // /dev/null. False (error set) when it cannot be started.
    // With pipeOutput, what it prints on its standard output can be read from
    // output(); otherwise that goes to /dev/null.
    bool start(const std::string& program, const std::vector<std::string>& arguments, bool pipeInput,
               std::string& error, Input extra = {-1, -1}, bool pipeOutput = false);
    int output() const { return output_; }
    // Before start: the process removes its own files when asked to stop, so a
    // signal that ends the tool asks it rather than killing it.
    void cleansUpAfterItself() { helper_ = true; }
    pid_t pid() const { return pid_; }
    // All of data, or false (error set) when the process has stopped reading;
    // finish() then says why. Safe to call from another thread than the rest.
    bool write(const void* data, size_t size, std::string& error);
    // Ends the input, so that the process can finish on its own.
    void endInput();
    // Ends the input, waits for the process and checks that it succeeded.
    bool finish(std::string& error);
    // The last line the process printed on its stderr (after finish has failed).
    const std::string& lastMessage() const { return said_; }
    // Asks the process to stop (SIGTERM) without waiting for it.
    void terminate();
    // Stops the process at once and waits for it.
    void stop();

private:
    std::string program_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int messages_ = -1;  // an unnamed file holding the process's stderr
    std::string said_;
    bool helper_ = false;
};
