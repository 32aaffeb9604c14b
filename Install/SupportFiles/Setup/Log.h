#pragma once

#include <windows.h>

// The sizes in which log lines are formatted; a longer line is cut to fit.
const size_t kShortLine = 260;
const size_t kLine = 1024;
const size_t kLongLine = 2048;

// How the log writes a text: one byte per character, U+0000 to U+00FF as themselves, anything
// else as '?', a surrogate pair as one '?'. What reads a log back compares in this form.
inline wchar_t LogCharacter(wchar_t c)
{
    return c <= 0xFF ? c : L'?';
}

// True when text begins with a surrogate pair, which the log writes as one character.
inline bool BeginsWithSurrogatePair(const wchar_t* text)
{
    return text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
}

// The installation log file: 8-bit text, one byte per character, CR LF line ends.
// It is a plain Win32 file handle so that the bytes written are exactly the ones asked for.
class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Replaces what the file holds, or with append adds to its end; other programs may read it
    // meanwhile. A replaced file cannot be opened for writing by another (another run takes
    // its fallback); appended ones can, by other appenders. A file that is a link (or anything
    // but a plain file of its own) is refused.
    bool Open(const wchar_t* path, bool append);
    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    void Close();

    // Writes "M/D H:M:S  text" and CR LF. A failed write loses that line only.
    void WriteLine(const SYSTEMTIME& time, const wchar_t* text);

private:
    HANDLE m_hFile;
};
