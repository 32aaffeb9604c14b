/*
 * Wraps the MSXML DOM calls that the catalogue and configuration code share: a document is
 * created, loaded synchronously from a file and its root taken, then nodes are selected by query
 * and attributes read or set. Failures come back as false, or as the creation HRESULT, rather than
 * as exceptions.
 */
#include "Xml.h"

#include "Text.h"

HRESULT CreateXmlDocument(ComRef<IXMLDOMDocument2>& document)
{
    return CreateDomDocument30(CLSCTX_ALL, document);
}

bool LoadXmlFile(IXMLDOMDocument2* document, const wchar_t* path)
{
    Variant source;
    source.Get().vt = VT_BSTR;
    source.Get().bstrVal = SysAllocString(path);
    // A failed string allocation ends the load before the document is touched.
    if (source.Get().bstrVal == nullptr)
        return false;
    // The one property changed from the defaults: the file is read completely before
    // load returns (DOMDocument 3.0 loads asynchronously by default).
    document->put_async(VARIANT_FALSE);
    VARIANT_BOOL complete = VARIANT_FALSE;
    // load can return a success code while the parse did not complete, so complete must also be
    // VARIANT_TRUE.
    return SUCCEEDED(document->load(source.Get(), &complete)) && complete == VARIANT_TRUE;
}

bool LoadXmlRoot(const wchar_t* path, ComRef<IXMLDOMDocument2>& document, ComRef<IXMLDOMElement>& root)
{
    // An empty document gives no root element, so both S_OK and a non-null root are required.
    return SUCCEEDED(CreateXmlDocument(document)) && LoadXmlFile(document.Get(), path) &&
           document->get_documentElement(root.Receive()) == S_OK && root;
}

bool SelectNodes(IXMLDOMNode* context, const wchar_t* query, ComRef<IXMLDOMNodeList>& nodes)
{
    BStr text(query);
    return text && context->selectNodes(text.Get(), nodes.Receive()) == S_OK && nodes;
}

bool ReadAttribute(IXMLDOMNamedNodeMap* attributes, const wchar_t* name, wchar_t* dest, size_t destSize)
{
    BStr value;
    if (!ReadAttribute(attributes, name, value))
        return false;
    // A longer value is cut, not refused, so true does not mean the whole text fit.
    TextCopyCut(dest, destSize, value.Text());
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
