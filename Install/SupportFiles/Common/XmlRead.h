// Reading a DOM: an attribute's value and an element's children, the one way behind the
// catalogue's, the product's configuration files' and the market files' reading.
#pragma once

#include "MsXml.h"

// The named attribute's value exactly as the parser gives it: no trimming (get_text would trim),
// a NUL inside kept. False when the attribute is absent or its value is no text; an empty value
// is present.
bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, BStr& value) noexcept;

// Hands each child node of parent to visit (as a ComRef<IXMLDOMNode>&, which it may take over),
// in document order, as long as visit returns true.
template <class Visit> void ForEachChildNode(IXMLDOMNode* parent, Visit visit) noexcept
{
    ComRef<IXMLDOMNode> child;
    if (parent->get_firstChild(child.Receive()) != S_OK)
        return;
    while (child && visit(child)) {
        ComRef<IXMLDOMNode> next;
        if (child->get_nextSibling(next.Receive()) != S_OK)
            return;
        child.Swap(next);
    }
}
