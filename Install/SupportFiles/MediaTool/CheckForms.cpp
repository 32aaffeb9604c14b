/*
 * Tests of single catalogue values against fixed forms, plus two helpers for reading the
 * catalogue's XML. Each works character by character on the caller's text, keeps no state between
 * calls, and writes only into the caller's fixed-size buffers. Those buffers are cleared first, so
 * a rejected value leaves an empty suggestion or hint.
 */
#include "CheckForms.h"

#include "ProductQueries.h"

#include <stdlib.h>

namespace {

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsDecimalDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// An attribute of the element whose name differs from name only in letter case.
bool FindAttributeInOtherCase(IXMLDOMNode* element, const wchar_t* name, wchar_t (&found)[kTextSize])
{
    ComRef<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(element->get_attributes(attributes.Receive())) || !attributes || FAILED(attributes->get_length(&count)))
        return false;
    for (long i = 0; i < count; ++i) {
        ComRef<IXMLDOMNode> attribute;
        BStr attributeName;
        // Only S_OK counts, so an item that isn't handed back is skipped. The name sought is equal
        // ignoring case but not exactly: looking for 'ProductCode', an attribute 'productcode' is
        // copied out and ends the scan.
        if (attributes->get_item(i, attribute.Receive()) == S_OK && attribute &&
            SUCCEEDED(attribute->get_nodeName(attributeName.Receive())) && EqualsNoCase(attributeName.Text(), name) &&
            wcscmp(attributeName.Text(), name) != 0) {
            TextCopy(found, attributeName.Text());
            return true;
        }
    }
    return false;
}

} // namespace

bool IsBracedGuid(const wchar_t* text)
{
    const wchar_t pattern[] = L"{________-____-____-____-____________}";
    // Each '_' of the pattern takes a hex digit and every other character must match exactly. A
    // text shorter than the pattern fails at its terminator, so nothing past it is read.
    for (size_t i = 0; pattern[i] != L'\0'; ++i) {
        if (pattern[i] == L'_' ? !IsHexDigit(text[i]) : text[i] != pattern[i])
            return false;
    }
    // _countof(pattern) - 1 is 38, the pattern's length, so a GUID followed by more text is
    // rejected.
    return text[_countof(pattern) - 1] == L'\0';
}

bool HasLowerCase(const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        if (*text >= L'a' && *text <= L'z')
            return true;
    }
    return false;
}

bool IsInstalledVersionForm(const wchar_t* text, wchar_t (&suggestion)[64])
{
    suggestion[0] = L'\0';
    wchar_t* end = nullptr;
    const unsigned long major = wcstoul(text, &end, 10);
    if (!IsDecimalDigit(text[0]) || *end != L'.' || !IsDecimalDigit(end[1]))
        return false;
    const wchar_t* minorText = end + 1;
    const unsigned long minor = wcstoul(minorText, &end, 10);
    // Each number must fit a byte. '300.1' fails here with the suggestion still empty, as does an
    // overflowing number, which wcstoul returns as ULONG_MAX.
    if (major > 255 || minor > 255)
        return false;
    wchar_t majorText[16] = {};
    wchar_t minorDigits[16] = {};
    TextBuilder(majorText).Format(L"%lu", major);
    TextBuilder(minorDigits).Format(L"%lu", minor);
    JoinInstalledVersion(majorText, minorDigits, suggestion, _countof(suggestion));
    return wcscmp(suggestion, text) == 0;
}

void OtherCaseHint(IXMLDOMNode* element, const wchar_t* name, wchar_t (&hint)[kPhraseSize])
{
    wchar_t found[kTextSize] = {};
    hint[0] = L'\0';
    if (FindAttributeInOtherCase(element, name, found))
        TextFormatCut(hint, L" (it has '%ls': names are matched letter case included)", found);
}

void SplitQuery(const wchar_t* query, wchar_t (&list)[64], wchar_t (&item)[64])
{
    TextCopy(list, query);
    wchar_t* slash = wcschr(list, L'/');
    item[0] = L'\0';
    // Only the first slash splits. Without one, the whole query is the list and the item stays
    // empty.
    if (slash != nullptr) {
        TextCopy(item, slash + 1);
        *slash = L'\0';
    }
}
