// The forms check holds values against, and the ways it looks at the catalogue beyond what
// Setup.exe reads: GUIDs, Windows Installer's version form, names in another letter case.
#pragma once

#include "CheckReport.h"
#include "XmlRead.h"

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, hexadecimal digits in either case.
bool IsBracedGuid(const wchar_t* text);
bool HasLowerCase(const wchar_t* text);

// Whether a version text has the form in which Windows Installer reports an installed one
// (its VersionMajor and VersionMinor, each at most 255); suggestion receives that form of the
// text's first two numbers, empty when they are no such numbers.
bool IsInstalledVersionForm(const wchar_t* text, wchar_t (&suggestion)[64]);

// " (it has 'productcode': names are matched letter case included)" when the element has an
// attribute whose name differs from name only in letter case; else nothing.
void OtherCaseHint(IXMLDOMNode* element, const wchar_t* name, wchar_t (&hint)[kPhraseSize]);

// Splits a two-step query ("Files/File") into its steps.
void SplitQuery(const wchar_t* query, wchar_t (&list)[64], wchar_t (&item)[64]);

// Calls visit with each child element of parent and its name.
template <class Visit> void ForEachChildElement(IXMLDOMNode* parent, Visit visit)
{
    ForEachChildNode(parent, [&](ComRef<IXMLDOMNode>& child) {
        DOMNodeType type = NODE_INVALID;
        BStr name;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT &&
            SUCCEEDED(child->get_nodeName(name.Receive())))
            visit(child.Get(), name.Text());
        return true;
    });
}
