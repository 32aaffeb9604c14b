// What the support library's own sources share; not for tests.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {
namespace internal {

// Closes a kernel handle on every path out of a scope.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : m_h(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr)
    {
        if (Valid())
            CloseHandle(m_h);
        m_h = h;
    }
private:
    HANDLE m_h;
};

std::wstring WithBackslash(std::wstring path);
// '/' read as '\'.
std::wstring Backslashed(std::wstring path);

// A set-up step that failed: throws std::runtime_error with what and the thread's last
// error, so that the test stops with the reason instead of failing later for a confusing one.
[[noreturn]] void Fail(const std::wstring& what);
// Copies a file, creating the destination's folder; Fail when it cannot.
void CopyOrThrow(const std::wstring& from, const std::wstring& to);

}  // namespace internal
}  // namespace testsupport
