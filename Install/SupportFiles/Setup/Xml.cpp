#include "Xml.h"

#include "Text.h"

namespace {

// MSXML 3.0 DOMDocument and its IXMLDOMDocument2 interface.
const CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
const IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

} // namespace

HRESULT CreateXmlDocument(ComRef<IXMLDOMDocument2>& document)
{
    return CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_ALL, kIidXmlDomDocument2,
                            document.ReceiveVoid());
}

bool LoadXmlFile(IXMLDOMDocument2* document, const wchar_t* path)
{
    Variant source;
    source.Get().vt = VT_BSTR;
    source.Get().bstrVal = SysAllocString(path);
    if (source.Get().bstrVal == nullptr)
        return false;
    // The one property changed from the defaults: the file is read completely before
    // load returns (DOMDocument 3.0 loads asynchronously by default).
    document->put_async(VARIANT_FALSE);
    VARIANT_BOOL complete = VARIANT_FALSE;
    return SUCCEEDED(document->load(source.Get(), &complete)) && complete == VARIANT_TRUE;
}

bool SelectNodes(IXMLDOMNode* context, const wchar_t* query, ComRef<IXMLDOMNodeList>& nodes)
{
    BStr text(query);
    return text && context->selectNodes(text.Get(), nodes.Receive()) == S_OK && nodes;
}

bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t* dest, size_t destSize)
{
    BStr attributeName(name);
    ComRef<IXMLDOMNode> attribute;
    if (!attributeName || attributes->getNamedItem(attributeName.Get(), attribute.Receive()) != S_OK ||
        !attribute)
        return false;
    Variant value;
    if (FAILED(attribute->get_nodeValue(value.Receive())) || value.Get().vt != VT_BSTR)
        return false;
    TextCopy(dest, destSize, value.Get().bstrVal != nullptr ? value.Get().bstrVal : L"");
    return true;
}

bool SetAttribute(IXMLDOMDocument2* document, IXMLDOMNode* element, const wchar_t* name, const wchar_t* value)
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    BStr attributeName(name);
    if (!attributeName || FAILED(element->get_attributes(attributes.Receive())) || !attributes)
        return false;
    ComRef<IXMLDOMNode> existing;
    ComRef<IXMLDOMAttribute> created;
    IXMLDOMNode* attribute = existing.Get();
    if (attributes->getNamedItem(attributeName.Get(), existing.Receive()) == S_OK && existing) {
        attribute = existing.Get();
    } else {
        ComRef<IXMLDOMNode> added;
        if (FAILED(document->createAttribute(attributeName.Get(), created.Receive())) || !created ||
            FAILED(attributes->setNamedItem(created.Get(), added.Receive())))
            return false;
        attribute = created.Get();
    }
    Variant text;
    text.Get().vt = VT_BSTR;
    text.Get().bstrVal = SysAllocString(value);
    return text.Get().bstrVal != nullptr && SUCCEEDED(attribute->put_nodeValue(text.Get()));
}
