#pragma once

#include "ComRef.h"

#include <msxml2.h>

// MSXML 3.0 DOM, shared by the catalogue and the installed product's configuration files.

// A DOMDocument 3.0 through IXMLDOMDocument2.
HRESULT CreateXmlDocument(ComRef<IXMLDOMDocument2>& document);
// Reads and parses the whole file before returning; true when both worked.
bool LoadXmlFile(IXMLDOMDocument2* document, const wchar_t* path);
// The nodes a query selects relative to context; false when the query is rejected.
bool SelectNodes(IXMLDOMNode* context, const wchar_t* query, ComRef<IXMLDOMNodeList>& nodes);
// Copies the named attribute's text into dest, cut to its size. False when the attribute
// is absent (an empty value is present).
bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t* dest, size_t destSize);
template <size_t N> bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t (&dest)[N])
{
    return ReadAttribute(attributes, name, dest, N);
}
// Sets the element's attribute, adding it when it is absent.
bool SetAttribute(IXMLDOMDocument2* document, IXMLDOMNode* element, const wchar_t* name, const wchar_t* value);
