// MSXML 3.0's DOM document. The import libraries of MinGW carry no MSXML identifiers, so they
// are defined here, once.
#pragma once

#include "Com.h"

#include <msxml2.h>

// DOMDocument 3.0 and its IXMLDOMDocument2 interface.
const CLSID kClsidDomDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// A new DOMDocument 3.0, created in the given server context, with no property changed.
inline HRESULT CreateDomDocument30(DWORD context, ComRef<IXMLDOMDocument2>& document) noexcept
{
    return CoCreateInstance(kClsidDomDocument30, nullptr, context, kIidXmlDomDocument2, document.ReceiveVoid());
}
