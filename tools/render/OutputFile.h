// An output file that appears under its name only when it is complete: it is
// written under a temporary name in the same folder and renamed at the end.
// If the process is interrupted, or the file is abandoned, the temporary goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `path`.
    bool open(const std::string& path, std::string& error);
    bool write(const void* data, size_t bytes, std::string& error);
    bool writeAt(uint64_t offset, const void* data, size_t bytes, std::string& error);
    // Flushes, closes and renames the temporary file to the final name.
    bool commit(std::string& error);
    // Closes and deletes the temporary file.
    void abandon();

private:
    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

// Deletes the temporaries of open OutputFiles when SIGINT, SIGTERM or SIGHUP
// arrives, then lets the signal end the process.
void removeTemporariesOnSignals();
