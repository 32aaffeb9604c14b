// Reading an attribute of an element: the one reader behind the catalogue's, the product's
// configuration files' and the market files' values.
#pragma once

#include "MsXml.h"

// The named attribute's value exactly as the parser gives it: no trimming (get_text would trim),
// a NUL inside kept.
// False when the attribute is absent or its value is no text; an empty value is present.
bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, BStr& value) noexcept;
