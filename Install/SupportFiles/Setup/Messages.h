// The localized messages: each kind has its text in six languages in the string table, an
// icon and what fills its one placeholder. The table row of a kind is in Messages.cpp.
#pragma once

#include <windows.h>

// The values are the kinds' historical numbers, kept so that logs and notes stay comparable.
enum class MessageKind : unsigned {
    ProgramRunning = 1,   // the product's own program is running
    NotAdministrator = 2, // the user is not an administrator
    ProductMissing = 3,   // an update, but the product is not installed, or not in the version it updates
    SamePackage = 4,      // the installed package is the medium's own
    Net4Missing = 6,      // .NET Framework 4 is missing and will be installed
    WindowsTooOld = 8,    // Windows is older than XP with Service Pack 3
    RestartRequired = 9,  // the restart question (asked by HandleReboot with Yes and No)
    Noah4Running = 10,    // Noah 4 is running during a web update
    AnotherInstance = 11, // another run for the same product is going on
};

// A message text, with its placeholder filled, fits in this many UTF-16 units.
const size_t kMessageSize = 2048;

// The string-table identifier of a kind's text for a system locale (any locale other than the
// five translated ones reads English); -1 for a kind without a text.
int MessageIdFor(MessageKind kind, LCID locale);
// The same for this machine's system locale.
int GetMessageId(MessageKind kind);
// The icon a kind's box carries.
UINT MessageIcon(MessageKind kind);
// The kind's text in the system's language, its placeholder filled with productName or
// "Setup.exe" as its row says; empty when it has no text.
void LoadMessageText(MessageKind kind, const wchar_t* productName, wchar_t (&message)[kMessageSize]);
