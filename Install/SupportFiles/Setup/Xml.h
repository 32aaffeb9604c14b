#pragma once

#include "MsXml.h"
#include "XmlRead.h"

// The DOM operations that the catalogue and the installed product's configuration files share.

// A DOMDocument 3.0 through IXMLDOMDocument2, in any server context, no property changed.
HRESULT CreateXmlDocument(ComRef<IXMLDOMDocument2>& document);
// Reads and parses the whole file before returning; true when both worked.
bool LoadXmlFile(IXMLDOMDocument2* document, const wchar_t* path);
// A new document holding the file's root element; false when any step failed.
bool LoadXmlRoot(const wchar_t* path, ComRef<IXMLDOMDocument2>& document, ComRef<IXMLDOMElement>& root);
// The nodes a query selects relative to context; false when the query is rejected.
bool SelectNodes(IXMLDOMNode* context, const wchar_t* query, ComRef<IXMLDOMNodeList>& nodes);
// The named attribute's text (XmlRead.h) copied into dest, cut to its size. False when the
// attribute is absent (an empty value is present).
bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t* dest, size_t destSize);
template <size_t N> bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t (&dest)[N])
{
    return ReadAttribute(attributes, name, dest, N);
}
// Sets the element's attribute, adding it when it is absent.
bool SetAttribute(IXMLDOMDocument2* document, IXMLDOMNode* element, const wchar_t* name, const wchar_t* value);
