// Where a tool's output path leads, and a file written there that appears whole
// or not at all.
//
// A regular file, or a path that does not exist yet, gets the new file only when
// it is complete: it is written unnamed in the same folder (or under a hidden
// temporary name where the file system cannot do that) and put in place at the
// end. A symbolic link is followed, so the link stays and its target gets the
// file. "-" is standard output; a FIFO or a device is written directly, never
// replaced. A folder is refused, and so is a file already there that the user
// could not open for writing; a file that is replaced keeps its mode, owner and
// group. Every message names the path as it was asked, control characters
// shown escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when two paths lead to one file: the same name, one file under two names
// (through "..", a link or a hard link), or, when neither exists yet, the same
// name in the same folder, links followed. It tells two outputs apart, and an
// output from an input it must not replace.
bool sameOutput(const std::string& a, const std::string& b);

// An output path, resolved: a file to put in place, or a stream.
class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Follows `path` to what it names, refuses a folder, opens a stream, and
    // removes what killed runs left beside a file. False (error set) when it
    // cannot be written.
    bool open(const std::string& path, std::string& error);
    bool isStream() const { return stream_ >= 0; }
    int stream() const { return stream_; }
    // The path as it was asked for, for messages.
    const std::string& asked() const { return asked_; }
    // The file to put in place, links followed; empty for a stream.
    const std::string& finalPath() const { return final_; }
    // Where temporaries for this output go: beside the final file, or in the
    // temporary folder for a stream.
    const std::string& besidePath() const { return beside_; }

    // Puts a finished file that another process wrote under a temporary name
    // (made with createTemporary(besidePath(), ...)) in place: renamed, or
    // copied to the stream and removed.
    bool deliver(const std::string& written, std::string& error);
    // "cannot write <asked>: <errno's text>".
    std::string writeError() const;

private:
    friend class OutputFile;

    std::string asked_;
    std::string final_;
    std::string beside_;
    int stream_ = -1;
};

// A file the tool writes itself.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // How a stream is written: as the bytes come, or collected in an unnamed
    // temporary and sent at commit, for a file that is rewritten at the end.
    enum class Streams { Direct, Collected };

    bool open(const std::string& path, Streams streams, std::string& error);
    // An unnamed file where the temporaries of `near` go, that never appears:
    // commit only closes it. Its messages name `near`.
    bool openScratch(const OutputTarget& near, std::string& error);

    bool write(const void* data, size_t bytes, std::string& error);
    // Rewrites bytes already written; refused on a stream written directly.
    bool writeAt(uint64_t offset, const void* data, size_t bytes, std::string& error);
    // Puts the finished file in place, or sends what was collected.
    bool commit(std::string& error);
    // Nothing appears (what went to a stream directly stays sent).
    void abandon();

    // The file as written so far, for another process to read.
    int descriptor() const { return fd_; }
    const OutputTarget& target() const { return target_; }

private:
    bool openUnnamed(const std::string& folder, std::string& error);
    // Gives the unnamed file a temporary name; false (errno set) when it cannot.
    bool linkUnnamed();

    OutputTarget target_;
    std::string temporary_;  // the named temporary, where unnamed files cannot be made
    int fd_ = -1;            // where write() goes
    bool direct_ = false;    // fd_ is the stream itself
    bool scratch_ = false;
};

// All of `bytes` to `fd`, through short writes and interruptions; false (errno
// set) when a write fails.
bool writeAll(int fd, const void* data, size_t bytes);

// The extension of the last part of `path` ("x.MP4" gives ".mp4"), lower-case;
// empty when it has none.
std::string extensionOf(const std::string& path);
