// What the fuzz runs check after each input and over a whole run: the driver's
// fields and the memory around it, open handles, heap in use, and the DOM
// documents made while an operation ran.
#pragma once

#include "SetupDriver.h"

#include <string>
#include <vector>

typedef wchar_t (SetupDriver::*TextMember)[kTextSize];
typedef bool SetupDriver::*FlagMember;

// What an operation may change in the driver. Every other byte of it must be as it
// was before the operation.
struct Writes {
    std::vector<TextMember> texts;
    std::vector<FlagMember> flags;
    bool catalogue = false; // m_pMarketsDoc and m_pMarketsRoot
};

// A text field the operation reads, and the value it is given before an input.
struct Setting {
    TextMember field;
    std::wstring value;
};

// The driver, on the heap, between two canary areas.
//
// Before each input, Arm fills every text field: a field the operation reads gets
// its value, a terminator and then a pattern up to the 1024th unit; a field it may
// write is emptied and patterned after the terminator, so that a write that leaves
// no terminator is seen; every other field is patterned in full (1023 units and a
// terminator). Then the driver's bytes are copied. Check then wants the canaries
// intact, a terminator within 1024 units in every text field, and every byte the
// operation may not write unchanged.
class GuardedDriver {
public:
    GuardedDriver();
    GuardedDriver(const GuardedDriver&) = delete;
    GuardedDriver& operator=(const GuardedDriver&) = delete;

    SetupDriver& Driver() { return m_driver; }
    void Allow(const Writes& writes);
    void Arm(const std::vector<Setting>& reads);
    std::string Check() const;

private:
    static const size_t kCanaryBytes = 4096;
    unsigned char m_front[kCanaryBytes];
    SetupDriver m_driver;
    unsigned char m_back[kCanaryBytes];
    Writes m_writes;
    std::vector<unsigned char> m_writable; // per byte of the driver
    std::vector<unsigned char> m_snapshot;
};

// A buffer an operation fills, between two canary areas.
struct GuardedText {
    wchar_t front[256];
    wchar_t text[kTextSize];
    wchar_t back[256];

    void Arm();
    std::string Check() const; // terminated, canaries intact
};

// Bytes allocated on every heap of the process.
size_t HeapBytesInUse();

// Stands in for MSXML 3.0's DOMDocument class in this apartment: each document
// the code under test creates is made by the real class and also held here. Once
// nobody but this watch should hold a document, releasing the watch's reference
// must destroy it; a count left over is a missing Release somewhere.
class DocumentWatch : public IClassFactory {
public:
    DocumentWatch();
    ~DocumentWatch();
    DocumentWatch(const DocumentWatch&) = delete;
    DocumentWatch& operator=(const DocumentWatch&) = delete;

    bool Start(); // after COM is initialised
    void Stop();
    size_t Created() const { return m_created; }

    // Releases every held document except kept (the catalogue the driver still holds);
    // empty, or a description of each document somebody else still holds.
    std::string Sweep(IUnknown* kept);

    // The reference count of an object (that the caller holds).
    static ULONG References(IUnknown* object);

    // IClassFactory
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    IClassFactory* m_real;
    DWORD m_cookie;
    std::vector<IUnknown*> m_held;
    size_t m_created;
    LONG m_references;
};
