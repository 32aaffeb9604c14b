#include "ExplainLog.h"

#include <cwchar>

namespace {

const unsigned kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
const unsigned long kSecondsPerDay = 24 * 60 * 60;
const unsigned long kSecondsPerYear = 365 * kSecondsPerDay;

// Seconds since the start of a year without 29 February: the log has no year, and a run lasts
// far less than the day that leap years add.
unsigned long SecondOfYear(const LogTime& time)
{
    return (kDaysBefore[time.month - 1] + time.day - 1) * kSecondsPerDay + time.hour * 3600UL + time.minute * 60UL +
           time.second;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// A number of one or two digits at text[at], within limits; at moves past it.
bool ReadNumber(const wchar_t* text, size_t length, size_t& at, unsigned low, unsigned high, unsigned& value)
{
    value = 0;
    size_t digits = 0;
    while (at < length && digits < 2 && IsDigit(text[at])) {
        value = value * 10 + static_cast<unsigned>(text[at] - L'0');
        ++at;
        ++digits;
    }
    return digits != 0 && !(at < length && IsDigit(text[at])) && value >= low && value <= high;
}

bool ReadSeparator(const wchar_t* text, size_t length, size_t& at, wchar_t separator)
{
    if (at >= length || text[at] != separator)
        return false;
    ++at;
    return true;
}

// "M/D H:M:S  " at the start of a line: the stamp, and where the text begins.
bool ReadStamp(const wchar_t* line, size_t length, LogTime& time, size_t& textStart)
{
    size_t at = 0;
    if (!ReadNumber(line, length, at, 1, 12, time.month) || !ReadSeparator(line, length, at, L'/') ||
        !ReadNumber(line, length, at, 1, 31, time.day) || !ReadSeparator(line, length, at, L' ') ||
        !ReadNumber(line, length, at, 0, 23, time.hour) || !ReadSeparator(line, length, at, L':') ||
        !ReadNumber(line, length, at, 0, 59, time.minute) || !ReadSeparator(line, length, at, L':') ||
        !ReadNumber(line, length, at, 0, 59, time.second) || !ReadSeparator(line, length, at, L' ') ||
        !ReadSeparator(line, length, at, L' '))
        return false;
    textStart = at;
    return true;
}

} // namespace

bool SecondsBetween(const LogTime& from, const LogTime& to, unsigned long& seconds)
{
    const unsigned long start = SecondOfYear(from);
    const unsigned long end = SecondOfYear(to);
    if (end >= start) {
        seconds = end - start;
        return true;
    }
    // An earlier time on the same day is a clock set back, not a year gone by.
    if (from.month == to.month && from.day == to.day)
        return false;
    seconds = kSecondsPerYear - start + end;
    return true;
}

LogReader::LogReader()
    : m_file(), m_readError(ERROR_SUCCESS), m_utf16(false), m_atEnd(false), m_used(0), m_at(0),
      m_bytes(0), m_zeroBytes(0), m_endsInZeros(false), m_lastLineCut(false), m_lines(0), m_lineLength(0), m_lineCut(false),
      m_lineNumber(0), m_pending(false)
{
}

bool LogReader::Open(const wchar_t* path, DWORD& error)
{
    // Setup.exe may still be writing it: it lets others read meanwhile.
    m_file.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!m_file.Valid()) {
        error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(m_file.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = ERROR_DIRECTORY;
        return false;
    }
    // A log opened in an editor and saved again as "Unicode" is no longer as Setup.exe wrote it.
    if (Fill() && m_used >= 2 && m_buffer[0] == 0xFF && m_buffer[1] == 0xFE)
        m_utf16 = true;
    error = ERROR_SUCCESS;
    return true;
}

bool LogReader::Fill()
{
    if (m_atEnd)
        return false;
    DWORD read = 0;
    if (!ReadFile(m_file.Get(), m_buffer, sizeof(m_buffer), &read, nullptr)) {
        m_readError = GetLastError();
        m_atEnd = true;
        return false;
    }
    if (read == 0) {
        m_atEnd = true;
        return false;
    }
    m_used = read;
    m_at = 0;
    m_bytes += read;
    return true;
}

bool LogReader::ReadLine()
{
    m_lineLength = 0;
    m_lineCut = false;
    bool any = false;
    bool ended = false;
    for (;;) {
        if (m_at == m_used && !Fill())
            break;
        any = true;
        const unsigned char byte = m_buffer[m_at++];
        if (byte == '\n') {
            ended = true;
            break;
        }
        if (byte == 0) {
            ++m_zeroBytes;
            m_endsInZeros = true;
            continue;
        }
        m_endsInZeros = false;
        if (m_lineLength < kLogEntrySize - 1)
            m_line[m_lineLength++] = static_cast<wchar_t>(byte); // Latin-1: the byte is the character
        else
            m_lineCut = true;
    }
    if (!any)
        return false;
    m_lastLineCut = !ended && m_lineLength != 0;
    // CR LF ends a line, and a text's own CR LF arrives as CR CR LF: both are line ends here.
    while (m_lineLength > 0 && m_line[m_lineLength - 1] == L'\r')
        --m_lineLength;
    m_line[m_lineLength] = L'\0';
    ++m_lines;
    m_lineNumber = m_lines;
    return true;
}

void LogReader::Append(LogEntry& entry, const wchar_t* text, size_t length, bool cut)
{
    const size_t room = kLogEntrySize - 1 - entry.length;
    const size_t taken = length < room ? length : room;
    wmemcpy(entry.text + entry.length, text, taken);
    entry.length += taken;
    entry.text[entry.length] = L'\0';
    entry.cut = entry.cut || cut || taken < length;
}

bool LogReader::Next(LogEntry& entry)
{
    if (m_utf16)
        return false;
    if (!m_pending && !ReadLine())
        return false;
    m_pending = false;

    entry.line = m_lineNumber;
    entry.length = 0;
    entry.cut = false;
    entry.unfinished = false;
    entry.text[0] = L'\0';
    size_t textStart = 0;
    entry.stamped = ReadStamp(m_line, m_lineLength, entry.time, textStart);
    if (!entry.stamped)
        entry.time = LogTime();
    Append(entry, m_line + textStart, m_lineLength - textStart, m_lineCut);

    // Lines without a stamp go on with the entry's text.
    entry.unfinished = m_lastLineCut;
    while (ReadLine()) {
        LogTime time;
        size_t start = 0;
        if (ReadStamp(m_line, m_lineLength, time, start)) {
            m_pending = true;
            break;
        }
        Append(entry, L"\r\n", 2, false);
        Append(entry, m_line, m_lineLength, m_lineCut);
        entry.unfinished = m_lastLineCut;
    }
    return true;
}
