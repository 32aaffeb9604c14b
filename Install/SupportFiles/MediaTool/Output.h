// What MediaTool prints: results on standard output, errors on standard error, each as the
// platform expects (UTF-16 to a console, UTF-8 to a pipe or file).
#pragma once

#include <windows.h>

#include <stddef.h>

class Output {
public:
    // Takes the standard handles as they are now; later changes to them (the tool sends
    // VerBridge.dll's trace to NUL) do not reach it.
    Output();
    // Onto these handles instead (a file, for a test).
    Output(HANDLE out, HANDLE error);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Line(const wchar_t* text);
    void Format(const wchar_t* format, ...);
    // One line made of several texts, none of them cut.
    void Pieces(const wchar_t* const* pieces, size_t count);
    void Error(const wchar_t* format, ...);

private:
    HANDLE m_out;
    HANDLE m_error;
};

// A text as a JSON string, quotes included, into dest; a text that does not fit is cut.
void JsonString(const wchar_t* text, wchar_t* dest, size_t destSize);
