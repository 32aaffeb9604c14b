#include "SetupDriver.h"

#include "Files.h"
#include "LogTexts.h"
#include "Paths.h"
#include "SystemError.h"

namespace {

const wchar_t kLogFileName[] = L"PatchInstaller.Log";
// Used when the temporary folder's log cannot be opened (another run is writing it, say); it
// grows with every such run, and runs at the same time each add their lines to its end.
const wchar_t kFallbackLogPath[] = L"C:\\PatchInstaller.log";

// Collects the bytes of one line and hands them to the file in a few large writes.
class ByteWriter {
public:
    explicit ByteWriter(HANDLE file) : m_file(file), m_used(0) {}
    ~ByteWriter() { Flush(); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void Put(char byte)
    {
        if (m_used == sizeof(m_bytes))
            Flush();
        m_bytes[m_used++] = byte;
    }

    // One byte per character (LogCharacter); a line feed becomes CR LF.
    void PutText(const wchar_t* text)
    {
        for (const wchar_t* p = text; *p != L'\0'; ++p) {
            if (*p == L'\n') {
                Put('\r');
                Put('\n');
                continue;
            }
            Put(static_cast<char>(static_cast<unsigned char>(LogCharacter(*p))));
            if (BeginsWithSurrogatePair(p))
                ++p;
        }
    }

    void Flush()
    {
        if (m_used == 0)
            return;
        DWORD written = 0;
        // A failed write is not reported: the log is best effort, and later lines still go out.
        WriteFile(m_file, m_bytes, static_cast<DWORD>(m_used), &written, nullptr);
        m_used = 0;
    }

private:
    HANDLE m_file;
    char m_bytes[1024];
    size_t m_used;
};

} // namespace

LogFile::LogFile() : m_hFile(INVALID_HANDLE_VALUE) {}

LogFile::~LogFile()
{
    Close();
}

bool LogFile::Open(const wchar_t* path, bool append)
{
    Close();
    // Both places may be prepared by another user (the system account's temporary folder is
    // everybody's): a planted link is refused like a file that cannot be opened.
    m_hFile = OpenPlainFileForWriting(path, append);
    return IsOpen();
}

void LogFile::Close()
{
    if (IsOpen()) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
}

void LogFile::WriteLine(const SYSTEMTIME& time, const wchar_t* text)
{
    if (!IsOpen())
        return;
    wchar_t stamp[64];
    TextBuilder(stamp).Format(L"%u/%u %u:%u:%u  ", time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    ByteWriter out(m_hFile);
    out.PutText(stamp);
    out.PutText(text != nullptr ? text : L"");
    out.Put('\r');
    out.Put('\n');
}

void SetupDriver::OpenLog()
{
    wchar_t path[kTextSize] = {};
    const DWORD length = GetTempPathW(kTextSize, path);
    if (length == 0 || length >= kTextSize)
        return;
    CreateDirectoryW(path, nullptr); // normally exists already
    // A path that does not fit is not opened, so the fallback takes over.
    if (JoinPath(path, path, kLogFileName) && m_ofsLog.Open(path, false))
        return;
    m_ofsLog.Open(kFallbackLogPath, true);
}

void SetupDriver::WriteLog(const wchar_t* text)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    m_ofsLog.WriteLine(now, text);
}

void SetupDriver::WriteLogFormat(size_t lineSize, const wchar_t* format, ...)
{
    wchar_t line[kLongLine] = {};
    va_list args;
    va_start(args, format);
    TextFormatCutV(line, lineSize < kLongLine ? lineSize : kLongLine, format, args);
    va_end(args);
    WriteLog(line);
}

void SetupDriver::WriteSystemError(DWORD errorCode)
{
    // The whole text as the system gives it, its line break included.
    const SystemErrorText message(errorCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), 0, false);
    if (message.Get() != nullptr)
        WriteLog(message.Get());
    else
        WriteLogFormat(kLongLine, kLogWindowsError, errorCode);
}
