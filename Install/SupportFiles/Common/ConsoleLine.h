// One line of text for standard output or standard error, written the way the platform
// expects: UTF-16 to a console, so every character shows; UTF-8 with CR LF to a pipe or
// file. A control character in the text shows as a blank, so a line is always one line.
#pragma once

#include <windows.h>

#include <stddef.h>

class ConsoleLine {
public:
    // out may be null or INVALID_HANDLE_VALUE: the line is then lost. A failed write is ignored.
    explicit ConsoleLine(HANDLE out) noexcept;
    ~ConsoleLine() = default;
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;

    void Append(const wchar_t* text) noexcept;
    // Ends the line and writes what is left of it.
    void End() noexcept;

private:
    static const size_t kWideChunk = 1024;
    // Room for one wide chunk in UTF-8 (at most 3 bytes per UTF-16 unit).
    static const size_t kByteBuffer = 4 * kWideChunk;

    void AppendChunk(const wchar_t* raw, size_t length) noexcept;
    void WriteChunk(const wchar_t* text, size_t length) noexcept;
    void Flush() noexcept;

    HANDLE m_out;
    bool m_console;
    char m_bytes[kByteBuffer];
    size_t m_used;
};
