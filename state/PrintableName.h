// A file name as a one-line message shows it: control characters (a newline, a
// tab, an escape) appear as \n, \t, \r or \xNN, so that a name cannot break the
// line or move the terminal's cursor. Every other byte stays as it is.
#pragma once

#include <cstdio>
#include <string>

inline std::string printableName(const std::string& name)
{
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}
