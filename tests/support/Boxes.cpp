/*
 * Runs a program under test and watches the message boxes it shows, reading each box's caption,
 * text, buttons and icon and then pressing an answer. LaunchAndWatch starts a child process,
 * optionally with a changed environment, and polls every 50 ms for its exit or a timeout. It
 * records each #32770 dialog that the child owns once the dialog has been visible 100 ms, and
 * presses the same answer again each second until the box goes. BoxAnswerer does the same on a
 * background thread for dialogs of the current process, sharing its recorded boxes under a
 * critical section. OnlyBoxIs turns a recorded list into a gtest assertion.
 */
#include "Boxes.h"

#include "FileSystem.h"
#include "Internal.h"

#include <algorithm>
#include <cwchar>
#include <map>

namespace testsupport {

using internal::Fail;
using internal::Handle;

namespace {

// ---- Watching message boxes ---------------------------------------------------

std::wstring WindowText(HWND window)
{
    // WM_GETTEXT is marshalled across processes for standard controls.
    int length = GetWindowTextLengthW(window);
    // A zero length, which GetWindowTextLengthW also returns on failure, gives an empty string
    // without reading the text.
    if (length <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    int n = GetWindowTextW(window, buffer.data(), length + 1);
    // n counts the characters copied without the terminator; the text may have changed since its
    // length was read, so n sets the size rather than length.
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring ClassOf(HWND window)
{
    // 64 characters hold every class name compared in this file: "#32770", "Button" and "Static".
    wchar_t name[64] = {};
    int n = GetClassNameW(window, name, ARRAYSIZE(name));
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

// "&Yes" is shown as "Yes"; "&&" is a literal ampersand.
std::wstring WithoutMnemonic(const std::wstring& text)
{
    std::wstring plain;
    // Example: "&Yes" skips the '&' and keeps 'Y', giving "Yes"; "A&&B" skips the first '&' and
    // keeps the second, giving "A&B"; a lone '&' at the end is dropped.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == L'&')
            continue;
        plain += text[i];
    }
    return plain;
}

// Lambdas cannot be callbacks here: on x86 they would not be stdcall.
BOOL CALLBACK CollectChild(HWND child, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
    return TRUE;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> children;
    // EnumChildWindows also reports windows nested below the direct children, which ReadBox
    // filters out with GetParent.
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// 32-bit top-down pixels of a w x h area, drawn by the given function.
template <typename Draw>
std::vector<DWORD> Pixels(int w, int h, Draw draw)
{
    std::vector<DWORD> pixels;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return pixels;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so pixel row 0 is the area's top row, as on the
    // screen.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (draw(memory, screen)) {
            // GDI may batch drawing calls; flushing makes them reach the bits before the bits are
            // copied.
            GdiFlush();
            const DWORD* p = static_cast<const DWORD*>(bits);
            pixels.assign(p, p + static_cast<size_t>(w) * h);
        }
        // The old bitmap is selected back before the new one is deleted, because a bitmap still
        // selected into a DC cannot be deleted.
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// Compares the blue, green and red bytes (shifts 0, 8 and 16) and ignores the top byte; each may
// differ by at most 24. Example: 0x00102030 against 0x00102048 differs by 0x18 = 24 in the low
// byte and is near, while 0x00102049 (25) is not.
bool Near(DWORD a, DWORD b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 24 || d < -24)
            return false;
    }
    return true;
}

// An icon handle of another process cannot be examined from here, so the icon
// control's pixels on the screen are compared with the system icons drawn here
// on the same background.
UINT IconOf(HWND dialog)
{
    // The first visible Static child with the SS_ICON style is taken as the box's icon; if there
    // is none, 0 is returned.
    HWND iconControl = nullptr;
    for (HWND child : Children(dialog)) {
        LONG style = GetWindowLongW(child, GWL_STYLE);
        if ((style & WS_VISIBLE) && (style & SS_TYPEMASK) == SS_ICON && ClassOf(child) == L"Static") {
            iconControl = child;
            break;
        }
    }
    if (!iconControl)
        return 0;
    // Boxes of tests running side by side open at the same place: lift this one
    // above the others and let it repaint before looking at it.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Sleep(50);
    RECT rect = {};
    if (!GetWindowRect(iconControl, &rect))
        return 0;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || w > 256 || h > 256)
        return 0;
    std::vector<DWORD> shown = Pixels(w, h, [&](HDC memory, HDC screen) {
        return BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    });
    if (shown.empty())
        return 0;

    // Each system icon is paired with the MB_ icon style that makes a box show it.
    const struct { LPCWSTR id; UINT style; } candidates[] = {
        { IDI_HAND, MB_ICONERROR },
        { IDI_EXCLAMATION, MB_ICONWARNING },
        { IDI_ASTERISK, MB_ICONINFORMATION },
        { IDI_QUESTION, MB_ICONQUESTION },
    };
    // The top-left pixel is taken as the background, and each candidate is drawn on a fill of that
    // colour so that transparent edges compare alike. DIB pixels read as 0x00RRGGBB while COLORREF
    // is 0x00BBGGRR, so GetBValue yields red here, hence the swapped order inside RGB.
    const DWORD background = shown[0] & 0xFFFFFF;
    UINT best = 0;
    // A candidate must differ in fewer pixels than this to be chosen. For a 32x32 icon that is
    // 1024/10 + 1 = 103, so at most 102 differing pixels are allowed. The lowest count then
    // becomes the bar, so a later candidate must be strictly better and a tie keeps the earlier
    // one.
    size_t bestDifferent = shown.size() / 10 + 1;  // more than 10 % off is no match
    for (const auto& candidate : candidates) {
        HICON icon = LoadIconW(nullptr, candidate.id);  // shared: not destroyed
        if (!icon)
            continue;
        std::vector<DWORD> drawn = Pixels(w, h, [&](HDC memory, HDC) {
            HBRUSH brush = CreateSolidBrush(RGB(GetBValue(background), GetGValue(background), GetRValue(background)));
            if (!brush)
                return false;
            RECT all = { 0, 0, w, h };
            FillRect(memory, &all, brush);
            DeleteObject(brush);
            return DrawIconEx(memory, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL) != FALSE;
        });
        // A failed draw leaves drawn empty, so that candidate is skipped.
        if (drawn.size() != shown.size())
            continue;
        size_t different = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            different += Near(shown[i], drawn[i]) ? 0 : 1;
        if (different < bestDifferent) {
            bestDifferent = different;
            best = candidate.style;
        }
    }
    return best;
}

Box ReadBox(HWND dialog)
{
    Box box;
    box.caption = WindowText(dialog);
    // The text is looked up first by control ID 0xFFFF; only when no such control exists does the
    // first visible non-icon Static child supply the text.
    HWND message = GetDlgItem(dialog, 0xFFFF);
    if (message)
        box.text = WindowText(message);
    for (HWND child : Children(dialog)) {
        // Only direct children count, because the enumeration also yields nested windows.
        if (GetParent(child) != dialog)
            continue;
        LONG style = GetWindowLongW(child, GWL_STYLE);
        if (!(style & WS_VISIBLE))
            continue;
        std::wstring cls = ClassOf(child);
        if (cls == L"Button") {
            // buttonIds is kept parallel to buttons in enumeration order, so the default answer
            // buttonIds.front() is the first button found, and its text has the ampersands
            // removed.
            box.buttons.push_back(WithoutMnemonic(WindowText(child)));
            box.buttonIds.push_back(GetDlgCtrlID(child));
        } else if (!message && cls == L"Static" && (style & SS_TYPEMASK) != SS_ICON && box.text.empty()) {
            box.text = WindowText(child);
        }
    }
    box.icon = IconOf(dialog);
    return box;
}

// Per-dialog state for LaunchAndWatch: visibleSince stays 0 until the dialog is first seen
// visible, and answer and lastPress drive the repeated presses once the box is recorded.
struct Seen {
    DWORD visibleSince = 0;
    bool recorded = false;
    int answer = 0;
    DWORD lastPress = 0;
};

struct DialogSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM param)
{
    DialogSearch* search = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Only windows of the standard dialog class #32770 whose owning process is pid are kept;
    // EnumWindows reports top-level windows only.
    if (owner == search->pid && ClassOf(window) == L"#32770")
        search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> DialogsOf(DWORD pid)
{
    DialogSearch search = { pid, {} };
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Press(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    // The click is posted rather than sent, so a busy box cannot block the watcher; lParam carries
    // the button's handle, as a BN_CLICKED notification does.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The child's environment: ours with the given variables set or replaced.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& changes)
{
    std::vector<std::wstring> entries;
    LPWCH current = GetEnvironmentStringsW();
    if (current) {
        for (const wchar_t* p = current; *p; p += wcslen(p) + 1)
            entries.emplace_back(p);
        FreeEnvironmentStringsW(current);
    }
    for (const auto& change : changes) {
        // Names match case-insensitively together with the '=', so "PATH" replaces an existing
        // "Path=" entry instead of adding a second one. Existing entries keep their order, and new
        // ones go at the end.
        std::wstring prefix = change.first + L"=";
        auto same = std::find_if(entries.begin(), entries.end(), [&](const std::wstring& entry) {
            // "=C:=C:\..." entries start with '=' and never match a name.
            return entry.size() >= prefix.size() &&
                   CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(), static_cast<int>(prefix.size()),
                                  prefix.c_str(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
        });
        if (same != entries.end())
            *same = prefix + change.second;
        else
            entries.push_back(prefix + change.second);
    }
    std::vector<wchar_t> block;
    for (const auto& entry : entries) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    block.push_back(0);
    // The block needs one extra terminator after the last entry's; an empty list still needs two
    // zeros, giving [0, 0].
    if (entries.empty())
        block.push_back(0);
    return block;
}

}  // namespace

// ---- Running and watching -----------------------------------------------------------

::testing::AssertionResult OnlyBoxIs(const std::vector<Box>& boxes, const std::wstring& caption, const std::string& text,
                                     UINT icon, const std::vector<std::wstring>& buttons)
{
    const auto describe = [](const Box& box) {
        std::string buttonTexts;
        for (const std::wstring& button : box.buttons)
            buttonTexts += (buttonTexts.empty() ? "" : ",") + Narrow(button);
        return Narrow(box.caption) + " | " + Narrow(box.text) + " | icon " + std::to_string(box.icon) + " | " +
               buttonTexts;
    };
    // Any count other than one fails, listing every box that was seen, so an unexpected extra box
    // is reported too.
    if (boxes.size() != 1) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << boxes.size() << " boxes";
        for (const Box& box : boxes)
            failure << "\n  " << describe(box);
        return failure;
    }
    const Box& box = boxes[0];
    // The icon must equal the exact MB_ style that IconOf found, and the buttons must match in
    // order.
    if (box.caption != caption || Narrow(box.text) != text || box.icon != icon || box.buttons != buttons)
        return ::testing::AssertionFailure() << "the box: " << describe(box) << "\nexpected: "
                                             << describe(Box{caption, Widen(text), buttons, icon, {}});
    return ::testing::AssertionSuccess();
}

LaunchResult LaunchAndWatch(const std::wstring& commandLine, const LaunchOptions& options)
{
    LaunchResult result;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    std::vector<wchar_t> environment;
    // With no changes, the null block makes the child inherit this process's environment.
    if (!options.env.empty())
        environment = EnvironmentBlock(options.env);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info)) {
        result.startError = GetLastError();
        return result;
    }
    result.started = true;
    Handle process(info.hProcess);
    Handle thread(info.hThread);

    const DWORD settle = 100;    // a box shown this long is fully built
    const DWORD repress = 1000;  // a press that did not close the box is repeated
    std::map<HWND, Seen> seen;
    size_t answered = 0;
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD wait = WaitForSingleObject(process.Get(), 50);
        if (wait == WAIT_OBJECT_0)
            break;
        if (wait == WAIT_FAILED)
            break;
        // Unsigned tick subtraction stays correct across GetTickCount's wraparound.
        if (GetTickCount() - start >= options.timeoutMs) {
            result.timedOut = true;
            // On timeout the child is killed with exit code 1 and awaited for up to 5 s before its
            // code is read.
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), 5000);
            break;
        }

        std::vector<HWND> dialogs = DialogsOf(info.dwProcessId);
        // Forget boxes that are gone, so that a reused handle counts as a new box.
        for (auto it = seen.begin(); it != seen.end();) {
            if (std::find(dialogs.begin(), dialogs.end(), it->first) == dialogs.end())
                it = seen.erase(it);
            else
                ++it;
        }
        const DWORD now = GetTickCount();
        for (HWND dialog : dialogs) {
            if (!IsWindowVisible(dialog))
                continue;
            Seen& state = seen[dialog];
            if (state.visibleSince == 0) {
                // 0 means not yet seen, so a tick of exactly 0 is stored as 1; the first sighting
                // only starts the clock.
                state.visibleSince = now ? now : 1;
                continue;
            }
            if (!state.recorded) {
                // A box is read only after it has been visible 100 ms: first seen at tick 5000, it
                // is read at the first poll at or after 5100.
                if (now - state.visibleSince < settle)
                    continue;
                Box box = ReadBox(dialog);
                state.recorded = true;
                if (options.onBox)
                    options.onBox(box);
                // options.answers are used in the order boxes are recorded, across all dialogs;
                // once they run out, the first button found is pressed, or IDOK for a box without
                // buttons.
                if (answered < options.answers.size())
                    state.answer = options.answers[answered];
                else
                    state.answer = box.buttonIds.empty() ? IDOK : box.buttonIds.front();
                ++answered;
                result.boxes.push_back(std::move(box));
                Press(dialog, state.answer);
                state.lastPress = now;
            } else if (now - state.lastPress >= repress) {
                Press(dialog, state.answer);
                state.lastPress = now;
            }
        }
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.Get(), &code))
        result.exitCode = static_cast<long>(static_cast<LONG>(code));
    return result;
}

BoxAnswerer::BoxAnswerer(std::vector<int> answers)
    : m_answers(std::move(answers)), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread(nullptr)
{
    InitializeCriticalSection(&m_lock);
    m_thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    if (!m_stop || !m_thread)
        Fail(L"cannot start the box answerer");
}

BoxAnswerer::~BoxAnswerer()
{
    // Setting the event and waiting for Watch to return ensures no box is pressed after the
    // members are released.
    SetEvent(m_stop);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_stop);
    DeleteCriticalSection(&m_lock);
}

std::vector<Box> BoxAnswerer::Boxes() const
{
    EnterCriticalSection(&m_lock);
    // A copy is returned under the lock, because Watch appends from its own thread.
    std::vector<Box> boxes = m_boxes;
    LeaveCriticalSection(&m_lock);
    return boxes;
}

DWORD WINAPI BoxAnswerer::Watch(void* param)
{
    BoxAnswerer* self = static_cast<BoxAnswerer*>(param);
    std::map<HWND, DWORD> firstSeen;
    // Polls every 50 ms until the stop event is set, looking at dialogs of this same process.
    while (WaitForSingleObject(self->m_stop, 50) == WAIT_TIMEOUT) {
        const std::vector<HWND> dialogs = DialogsOf(GetCurrentProcessId());
        // A box that is gone is forgotten, so that a reused handle counts as a new box.
        for (auto it = firstSeen.begin(); it != firstSeen.end();) {
            if (std::find(dialogs.begin(), dialogs.end(), it->first) == dialogs.end())
                it = firstSeen.erase(it);
            else
                ++it;
        }
        for (HWND dialog : dialogs) {
            if (!IsWindowVisible(dialog))
                continue;
            const DWORD now = GetTickCount();
            auto seen = firstSeen.find(dialog);
            if (seen == firstSeen.end()) {
                firstSeen[dialog] = now;
                continue;
            }
            // firstSeen holds 0 once a box has been answered, so unlike LaunchAndWatch each box is
            // pressed only once.
            if (seen->second == 0 || now - seen->second < 100) // answered already, or still being built
                continue;
            Box box = ReadBox(dialog);
            EnterCriticalSection(&self->m_lock);
            // The answer index is the number of boxes recorded so far, read under the same lock as
            // the append.
            const size_t index = self->m_boxes.size();
            const int answer = index < self->m_answers.size()
                                   ? self->m_answers[index]
                                   : (box.buttonIds.empty() ? IDOK : box.buttonIds.front());
            self->m_boxes.push_back(std::move(box));
            LeaveCriticalSection(&self->m_lock);
            Press(dialog, answer);
            seen->second = 0;
        }
    }
    return 0;
}

}  // namespace testsupport
