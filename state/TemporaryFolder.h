// Where the program and its tools put temporary files: the folder TMPDIR
// names, as other programs' temporaries go, else /tmp.
#pragma once

#include <cstdlib>
#include <string>

inline std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}
