// Setup.exe's log read back as it was written: one byte per character (Latin-1), lines ending in
// CR LF, each line "M/D H:M:S  text". A text with line breaks of its own (the product information,
// a system error text that ends in CR LF) goes on over lines without a time stamp; the reader
// gives such a text back whole, as one entry. It streams: a file of any size and any line length
// is read with the same few buffers.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <stddef.h>

// Setup.exe writes at most 2047 characters per line; a longer entry is not its own and is kept
// only this far.
const size_t kLogEntrySize = 4096;

// A time stamp as the log writes it: no year, local time.
struct LogTime {
    unsigned month, day, hour, minute, second;
};

// Seconds from one stamp to a later one, across midnight and the turn of the year; false when the
// later one lies before the earlier on the same day (the clock was set back).
bool SecondsBetween(const LogTime& from, const LogTime& to, unsigned long& seconds);

struct LogEntry {
    unsigned long line;    // its first line in the file, counted from 1
    bool stamped;          // false: lines before the file's first time stamp
    LogTime time;
    size_t length;
    bool cut;              // longer than kLogEntrySize - 1 characters: the rest is not kept
    bool unfinished;       // the file ends in it without a line end: it was cut short as it was written
    wchar_t text[kLogEntrySize]; // as the program wrote it: a line break inside it as "\r\n"
};

class LogReader {
public:
    LogReader();
    ~LogReader() = default;
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // False, with the system's error, when the file cannot be opened for reading.
    bool Open(const wchar_t* path, DWORD& error);
    // The next entry; false at the end of the file or when it cannot be read further.
    bool Next(LogEntry& entry);

    DWORD ReadError() const { return m_readError; }
    bool Utf16() const { return m_utf16; }  // the file begins as UTF-16 text does: no log as written
    unsigned long long Bytes() const { return m_bytes; }
    unsigned long Lines() const { return m_lines; }
    // Bytes 0 are no character the program writes: a file whose end was being written when the
    // machine went down may end in them. They are left out and counted.
    unsigned long long ZeroBytes() const { return m_zeroBytes; }
    bool EndsInZeros() const { return m_endsInZeros; }
    // The file's last line has no line end: it was cut short while it was written.
    bool LastLineCut() const { return m_lastLineCut; }

private:
    // The next line into m_line (without its line end); false at the end of the file.
    bool ReadLine();
    bool Fill();
    void Append(LogEntry& entry, const wchar_t* text, size_t length, bool cut);

    ScopedHandle m_file;
    DWORD m_readError;
    bool m_utf16;
    bool m_atEnd;
    unsigned char m_buffer[64 * 1024];
    size_t m_used;
    size_t m_at;
    unsigned long long m_bytes;
    unsigned long long m_zeroBytes;
    bool m_endsInZeros;
    bool m_lastLineCut;
    unsigned long m_lines;
    // The line last read, and whether it waits to begin the next entry.
    wchar_t m_line[kLogEntrySize];
    size_t m_lineLength;
    bool m_lineCut;
    unsigned long m_lineNumber;
    bool m_pending;
};
