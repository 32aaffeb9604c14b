#include "XmlRead.h"

bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, BStr& value) noexcept
{
    BStr attributeName(name);
    if (!attributeName)
        return false;
    ComRef<IXMLDOMNode> attribute;
    if (attributes->getNamedItem(attributeName.Get(), attribute.Receive()) != S_OK || !attribute)
        return false;
    Variant nodeValue;
    if (FAILED(attribute->get_nodeValue(nodeValue.Receive())) || nodeValue.Get().vt != VT_BSTR)
        return false;
    // Taken over as the parser made it; a null text is the empty value.
    value = BStr::Adopt(nodeValue.Get().bstrVal);
    nodeValue.Get().vt = VT_EMPTY;
    return true;
}
