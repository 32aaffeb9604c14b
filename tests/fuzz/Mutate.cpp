/*
 * Produces mutated fuzz inputs from corpus documents: generic edits of UTF-16 text, XML-aware
 * edits, byte-level edits and edits of 8-byte blocks of encrypted files. It also turns text into
 * UTF-8, UTF-8 with BOM, UTF-16LE or Latin-1 bytes. MutateText chooses for each edit between
 * MutateXmlOnce, which scans the current text for start tags and quoted attributes and edits at
 * those offsets, and MutateTextOnce; each edit works on the result of the one before. All choices
 * come from the shared Random, and edits that are made add a phrase to Notes so that an input can
 * be described afterwards. CapXmlVersion and HasLongXmlVersion find the XML declaration's version
 * value in text or raw bytes and cap or detect values over 12 units.
 */
#include "Mutate.h"

#include "FileSystem.h"

#include <windows.h>

#include <algorithm>

namespace {

using testsupport::Narrow;

// Bound on the length of generated runs: Run draws its unit count from it, DuplicateRange stops
// adding copies once a piece reaches it, and the byte runs of MutateBytes and MutateCipher draw
// their lengths from it.
const size_t kLongestRun = 100000;

// ---- Edits of units: UTF-16 ones of a text, or bytes ----------------------------

// Flips one bit in each of 1 to maxFlips units.
template <class Units>
void FlipBits(Units& units, size_t maxFlips, Random& random)
{
    typedef typename Units::value_type Unit;
    // At least one flip is made; the same unit can be picked again, so two flips of the same bit
    // cancel out.
    const size_t flips = 1 + random.Below(maxFlips);
    // Testing empty in the loop condition skips every flip on an empty sequence instead of
    // indexing into it. The bit index is drawn below the unit's width, which is 16 for a Windows
    // wchar_t and 8 for char.
    for (size_t i = 0; i < flips && !units.empty(); ++i)
        units[random.Below(units.size())] ^= static_cast<Unit>(1u << random.Below(sizeof(Unit) * 8));
}

// Inserts a range of the units again, somewhere; with repeats, a quarter of the time up
// to 16 copies of it (never more than kLongestRun units).
template <class Units>
void DuplicateRange(Units& units, bool repeats, Random& random, Notes& notes, const char* what)
{
    const size_t size = units.size();
    if (size == 0)
        return;
    const size_t from = random.Below(size);
    // length is clipped to what follows from, so substr never reads past the end; for example size
    // 10, from 7 and a drawn length of 6 give 3 units.
    const size_t length = std::min(random.Length(size), size - from);
    // Only text edits pass repeats as true, so a byte range is always inserted once.
    const size_t copies = repeats && random.OneIn(4) ? 1 + random.Below(16) : 1;
    Units piece;
    // Copies stop being added as soon as the piece holds kLongestRun units.
    for (size_t i = 0; i < copies && piece.size() < kLongestRun; ++i)
        piece += units.substr(from, length);
    // The insertion point is drawn from the size before the insert and may equal it, which appends
    // the piece at the end.
    units.insert(random.Below(size + 1), piece);
    notes.Add(std::string(what) + " of " + std::to_string(length) + " duplicated " + std::to_string(copies) + "x");
}

// ---- Generic edits --------------------------------------------------------------

std::wstring RunUnit(Random& random, const Dictionary& dictionary)
{
    // Plain units come from the default branch on draws 2 and 3, and from draw 1 when the
    // dictionary is not XML, so a run is of plain units at least half the time and of odd
    // characters a quarter of the time.
    static const wchar_t* const kPlain[] = {L"A", L"9", L"\\", L".", L" ", L"\"", L"'", L"<", L"&", L"%", L"/"};
    switch (random.Below(4)) {
    case 0:
        return OddCharacters()[random.Below(OddCharacters().size())];
    case 1:
        if (dictionary.xml) {
            static const wchar_t* const kXml[] = {L"&amp;", L"&#x4E2D;", L"&#x10FFFF;", L"<a>", L"</a>", L"]]>"};
            return random.Pick(kXml);
        }
        return random.Pick(kPlain);
    default:
        return random.Pick(kPlain);
    }
}

// A run of one unit or short sequence, up to 100,000 units in all.
std::wstring Run(Random& random, const Dictionary& dictionary, Notes& notes)
{
    const std::wstring unit = RunUnit(random, dictionary);
    // The drawn length is divided by the unit's size so that the run holds about that many UTF-16
    // units, with at least one copy: for the 10-unit &#x10FFFF; a drawn 95 gives 9 copies (90
    // units), and a drawn 5 still gives 1 copy (10 units).
    const size_t count = std::max<size_t>(1, random.Length(kLongestRun) / unit.size());
    std::wstring run;
    // Reserving once avoids repeated growth for runs of up to 100,000 units.
    run.reserve(count * unit.size());
    for (size_t i = 0; i < count; ++i)
        run += unit;
    notes.Add("run of " + std::to_string(count) + " x '" + Narrow(unit) + "'");
    return run;
}

// Applies one of eight edits to a copy of the text and returns it. size is taken before the edit.
// A case that finds nothing to work on (no dictionary tokens, or empty text for a replacement)
// returns the text unchanged and adds no note.
std::wstring MutateTextOnce(std::wstring text, const Dictionary& dictionary, Random& random, Notes& notes)
{
    const size_t size = text.size();
    switch (random.Below(8)) {
    case 0:
        FlipBits(text, 4, random);
        notes.Add("unit bit flips");
        break;
    case 1:
        // The new length is anywhere from 0 to the full size, so a cut can also leave the text as
        // it was.
        text.resize(random.Below(size + 1));
        notes.Add("cut to " + std::to_string(text.size()));
        break;
    case 2:
        DuplicateRange(text, true, random, notes, "range");
        break;
    case 3: {
        const size_t from = random.Below(size + 1);
        // from may equal size, in which case length is 0 and nothing is erased; otherwise, for
        // example, size 10, from 7 and a drawn 8 erase the last 3 units.
        const size_t length = std::min(random.Length(size + 1), size - from);
        text.erase(from, length);
        notes.Add("range of " + std::to_string(length) + " removed");
        break;
    }
    case 4:
        text.insert(random.Below(size + 1), Run(random, dictionary, notes));
        break;
    case 5: {
        // Each of the 1 to 3 insertions measures the text again, because the insertion before it
        // lengthened the text.
        const size_t count = 1 + random.Below(3);
        for (size_t i = 0; i < count; ++i)
            text.insert(random.Below(text.size() + 1), OddCharacters()[random.Below(OddCharacters().size())]);
        notes.Add("odd characters");
        break;
    }
    case 6:
        if (!dictionary.tokens.empty()) {
            const std::wstring& token = dictionary.tokens[random.Below(dictionary.tokens.size())];
            text.insert(random.Below(size + 1), token);
            notes.Add("token '" + Narrow(token) + "'");
        }
        break;
    default:
        if (!text.empty()) {
            // Any 16-bit value can be written, including 0 and unpaired surrogate halves.
            text[random.Below(size)] = static_cast<wchar_t>(random.Below(0x10000));
            notes.Add("unit replaced");
        }
        break;
    }
    return text;
}

// ---- XML-aware edits --------------------------------------------------------------

bool IsNameStart(wchar_t c)
{
    // A loose ASCII reading of XML name rules: every unit from 0x80 up counts as a name start,
    // surrogate halves included, so the scanners below accept non-ASCII names without checking
    // them.
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || c == L':' || c >= 0x80;
}

bool IsNameChar(wchar_t c)
{
    return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Offsets into the text as it was when StartTags scanned it. Any edit that inserts or erases
// before them makes them stale, which is why MutateXmlOnce scans again on every call.
struct Tag {
    size_t begin, end; // '<' and one past '>'
    size_t nameEnd;    // one past the element name
    bool empty;        // "/>"
};

struct Attribute {
    // Because begin is the blank, erasing from begin through the closing quote at valueEnd removes
    // the attribute together with its leading space.
    size_t begin;              // the blank before the name
    size_t name, nameEnd;
    size_t value, valueEnd;    // valueEnd: the closing quote
};

// Start tags, as far as the damaged text still has them.
std::vector<Tag> StartTags(const std::wstring& text)
{
    std::vector<Tag> tags;
    size_t at = 0;
    while ((at = text.find(L'<', at)) != std::wstring::npos) {
        // Only a '<' directly followed by a name-start character opens a start tag, so end tags,
        // comments, declarations and processing instructions are stepped over.
        if (at + 1 >= text.size() || !IsNameStart(text[at + 1])) {
            ++at;
            continue;
        }
        Tag tag = {at, 0, at + 1, false};
        while (tag.nameEnd < text.size() && IsNameChar(text[tag.nameEnd]))
            ++tag.nameEnd;
        // Quotes are tracked so that a '>' or '<' inside an attribute value neither ends the tag
        // nor breaks it.
        wchar_t quote = 0;
        size_t i = tag.nameEnd;
        for (; i < text.size(); ++i) {
            if (quote != 0) {
                if (text[i] == quote)
                    quote = 0;
            } else if (text[i] == L'"' || text[i] == L'\'') {
                quote = text[i];
            } else if (text[i] == L'>' || text[i] == L'<') {
                break;
            }
        }
        // A tag cut off by the end of the text or by an unquoted '<' ends the whole scan, so tags
        // after the first broken one are not returned.
        if (i >= text.size() || text[i] != L'>')
            break;
        tag.end = i + 1;
        // A '/' just before the '>' marks an empty-element tag such as <a/>.
        tag.empty = text[i - 1] == L'/';
        tags.push_back(tag);
        at = tag.end;
    }
    return tags;
}

std::vector<Attribute> Attributes(const std::wstring& text, const std::vector<Tag>& tags)
{
    std::vector<Attribute> attributes;
    for (const Tag& tag : tags) {
        size_t i = tag.nameEnd;
        while (i < tag.end) {
            const size_t begin = i;
            while (i < tag.end && IsBlank(text[i]))
                ++i;
            // An attribute needs at least one blank before its name; at anything else, such as the
            // '/' of /> or the '>' itself, the scan of this tag stops.
            if (i == begin || i >= tag.end || !IsNameStart(text[i]))
                break;
            Attribute attribute = {begin, i, i, 0, 0};
            while (i < tag.end && IsNameChar(text[i]))
                ++i;
            attribute.nameEnd = i;
            while (i < tag.end && IsBlank(text[i]))
                ++i;
            // Only name = quoted value counts. An unquoted value or a bare name ends the scan of
            // this tag and hides the attributes after it: <F a=1 b="2"> yields none.
            if (i >= tag.end || text[i] != L'=')
                break;
            ++i;
            while (i < tag.end && IsBlank(text[i]))
                ++i;
            if (i >= tag.end || (text[i] != L'"' && text[i] != L'\''))
                break;
            // The closing quote must lie inside the tag, so a value is never read across the tag's
            // end.
            const size_t close = text.find(text[i], i + 1);
            if (close == std::wstring::npos || close >= tag.end)
                break;
            attribute.value = i + 1;
            attribute.valueEnd = close;
            attributes.push_back(attribute);
            i = close + 1;
        }
    }
    return attributes;
}

// One past the element's end tag; the tag's own end for an empty element or when no
// end tag is found.
size_t ElementEnd(const std::wstring& text, const Tag& tag)
{
    if (tag.empty)
        return tag.end;
    // Matching is a text search for <name and </name that counts nested elements of the same name.
    // The unit after a match must not be a name character, so <File does not match <Files.
    const std::wstring name = text.substr(tag.begin + 1, tag.nameEnd - tag.begin - 1);
    const std::wstring open = L"<" + name;
    const std::wstring close = L"</" + name;
    size_t depth = 1;
    size_t at = tag.end;
    // For <a><a></a></a> with the tag at 0: the inner <a> at 3 raises depth to 2, the </a> at 6
    // lowers it to 1, the </a> at 10 lowers it to 0, and the '>' at 13 gives 14.
    while (depth > 0) {
        const size_t nextOpen = text.find(open, at);
        const size_t nextClose = text.find(close, at);
        // When no more end tags of this name follow, the element is taken to be its start tag
        // alone.
        if (nextClose == std::wstring::npos)
            return tag.end;
        if (nextOpen != std::wstring::npos && nextOpen < nextClose) {
            const size_t after = nextOpen + open.size();
            if (after < text.size() && !IsNameChar(text[after]))
                ++depth;
            at = after;
            continue;
        }
        const size_t after = nextClose + close.size();
        if (after < text.size() && !IsNameChar(text[after]))
            --depth;
        at = after;
    }
    // at is just past </name. The end tag closes at the next '>', or the element runs to the end
    // of the text when no '>' follows.
    const size_t gt = text.find(L'>', at);
    return gt == std::wstring::npos ? text.size() : gt + 1;
}

std::wstring NameOf(const std::wstring& text, const Attribute& attribute)
{
    return text.substr(attribute.name, attribute.nameEnd - attribute.name);
}

std::wstring Repeat(const std::wstring& unit, size_t count)
{
    std::wstring out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// A long value: a run, or a length on the edge of a buffer.
std::wstring LongValue(const Dictionary& dictionary, Random& random, Notes& notes)
{
    // Half the time, when the dictionary lists lengths, the value is exactly one of those lengths
    // long; otherwise it is a Run.
    if (!dictionary.lengths.empty() && random.OneIn(2)) {
        const size_t length = dictionary.lengths[random.Below(dictionary.lengths.size())];
        notes.Add("value of " + std::to_string(length));
        // The non-ASCII unit takes three bytes in UTF-8 where 'v' takes one, so the same unit
        // count gives three times the bytes.
        return std::wstring(length, random.OneIn(2) ? L'v' : static_cast<wchar_t>(0x4E2D));
    }
    return Run(random, dictionary, notes);
}

// A document type declaration after the XML declaration, and maybe a use of what it declares.
std::wstring AddDoctype(std::wstring text, const std::vector<Tag>& tags, const std::vector<Attribute>& attributes,
                        Random& random, Notes& notes)
{
    // The DOCTYPE names the element of the first start tag, or Markets when no start tag was
    // found.
    const std::wstring root =
        tags.empty() ? std::wstring(L"Markets") : text.substr(tags[0].begin + 1, tags[0].nameEnd - tags[0].begin - 1);
    std::wstring subset;
    std::wstring use;
    // There are seven variants, and all but case 2 are internal subsets. Cases 0, 1, 4 and 5 also
    // set use, an entity reference that is later placed in an attribute value.
    switch (random.Below(7)) {
    case 0:
        subset = L"[<!ENTITY e \"DK\">]";
        use = L"&e;";
        notes.Add("DTD with an entity");
        break;
    case 1: {
        // A thousand-fold expansion: long, not a memory bomb.
        subset = L"[<!ENTITY a \"0123456789\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 L"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]";
        // a is 10 characters, and each level repeats the one below ten times, so &c; expands to
        // 1,000 characters and &d; to 10,000.
        use = random.OneIn(2) ? L"&c;" : L"&d;";
        notes.Add("DTD with nested entities");
        break;
    }
    case 2:
        subset = L"SYSTEM \"missing.dtd\"";
        notes.Add("DTD external subset");
        break;
    case 3:
        subset = L"[<!ATTLIST File destpath CDATA \"OSTRIVELDBDIR\"><!ATTLIST file dest CDATA \"Default.dat\">"
                 L"<!ATTLIST MarketPreference ID CDATA \"UK99\"><!ATTLIST add value CDATA \"x\">]";
        notes.Add("DTD with default attributes");
        break;
    case 4:
        subset = L"[<!ENTITY x SYSTEM \"Markets.xml\">]";
        use = L"&x;";
        notes.Add("DTD with an external entity");
        break;
    case 5:
        subset = L"[<!ENTITY % p \"<!ENTITY q '&#x4E2D;&#xE9;'>\"> %p;]";
        use = L"&q;";
        notes.Add("DTD with a parameter entity");
        break;
    default:
        // Declaring the root EMPTY makes any content it has invalid against the DTD.
        subset = L"[<!ELEMENT " + root + L" EMPTY>]";
        notes.Add("DTD with an element declaration");
        break;
    }
    size_t at = 0;
    // The DOCTYPE goes after ?> when the text starts with <?xml. With a BOM or any other unit
    // first, or with no ?>, it goes at the very start.
    if (text.compare(0, 5, L"<?xml") == 0) {
        const size_t end = text.find(L"?>");
        at = end == std::wstring::npos ? 0 : end + 2;
    }
    // The attribute value is replaced before the DOCTYPE is inserted, while the scanned offsets
    // still hold; a replacement after at does not move at.
    if (!use.empty() && !attributes.empty()) {
        const Attribute& attribute = attributes[random.Below(attributes.size())];
        text.replace(attribute.value, attribute.valueEnd - attribute.value, use);
    }
    text.insert(at, L"<!DOCTYPE " + root + L" " + subset + L">");
    return text;
}

// Scans the current text on every call, then picks one attribute and one tag independently, so the
// attribute need not belong to the chosen tag. Cases that lack what they need leave the text
// unchanged and add no note.
std::wstring MutateXmlOnce(std::wstring text, const Dictionary& dictionary, Random& random, Notes& notes)
{
    const std::vector<Tag> tags = StartTags(text);
    const std::vector<Attribute> attributes = Attributes(text, tags);
    const Attribute* attribute = attributes.empty() ? nullptr : &attributes[random.Below(attributes.size())];
    const Tag* tag = tags.empty() ? nullptr : &tags[random.Below(tags.size())];

    switch (random.Below(12)) {
    case 0:
        if (attribute != nullptr) {
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " removed");
            // Erases from the blank before the name through the closing quote. For example, in <F
            // a="1"> begin is 2 and valueEnd is 7, so 6 units go and <F> remains.
            text.erase(attribute->begin, attribute->valueEnd + 1 - attribute->begin);
        }
        break;
    case 1:
        if (attribute != nullptr && tag != nullptr) {
            // Into its own tag (not well-formed) or into another element.
            const std::wstring copy = text.substr(attribute->begin, attribute->valueEnd + 1 - attribute->begin);
            // Placed right after the closing quote, the copy repeats the attribute in its own tag.
            // Placed at the chosen tag's name end, it lands in that tag, which may be the same
            // one. The copy keeps its leading blank, so either place gets a separator.
            const size_t at = random.OneIn(2) ? attribute->valueEnd + 1 : tag->nameEnd;
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " duplicated");
            text.insert(at, copy);
        }
        break;
    case 2:
        if (attribute != nullptr) {
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " emptied");
            // Only the units between the quotes go; the quotes stay.
            text.erase(attribute->value, attribute->valueEnd - attribute->value);
        }
        break;
    case 3:
        if (attribute != nullptr) {
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " made long");
            text.replace(attribute->value, attribute->valueEnd - attribute->value, LongValue(dictionary, random, notes));
        }
        break;
    case 4:
        if (attribute != nullptr && !dictionary.values.empty()) {
            const std::wstring& value = dictionary.values[random.Below(dictionary.values.size())];
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " = '" + Narrow(value) + "'");
            text.replace(attribute->value, attribute->valueEnd - attribute->value, value);
        }
        break;
    case 5:
        if (attribute != nullptr) {
            std::wstring name;
            // A third of the time the ASCII letters of the name swap case by adding or subtracting
            // 32; another third adds an x: prefix; the last third takes a dictionary name. When
            // the dictionary has no names, name stays empty and the replacement deletes the
            // attribute name, leaving ="value".
            if (random.OneIn(3)) {
                name = NameOf(text, *attribute);
                for (wchar_t& c : name)
                    c = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
            } else if (random.OneIn(2)) {
                name = L"x:" + NameOf(text, *attribute);
            } else if (!dictionary.names.empty()) {
                name = dictionary.names[random.Below(dictionary.names.size())];
            }
            notes.Add("attribute " + Narrow(NameOf(text, *attribute)) + " renamed " + Narrow(name));
            text.replace(attribute->name, attribute->nameEnd - attribute->name, name);
        }
        break;
    case 6:
        if (tag != nullptr) {
            const size_t depth = random.Length(3000);
            const size_t end = ElementEnd(text, *tag);
            if (random.OneIn(2)) {
                notes.Add("element wrapped " + std::to_string(depth) + " deep");
                // The closing tags go in at the element's end first, because inserting at
                // tag->begin first would shift that end offset.
                text.insert(end, Repeat(L"</n>", depth));
                text.insert(tag->begin, Repeat(L"<n>", depth));
            } else {
                notes.Add("nesting " + std::to_string(depth) + " deep inserted");
                // Balanced <d> elements go right after the start tag. After an empty-element tag
                // they become its following siblings instead of its content.
                text.insert(tag->end, Repeat(L"<d>", depth) + Repeat(L"</d>", depth));
            }
        }
        break;
    case 7:
        if (tag != nullptr) {
            const size_t end = ElementEnd(text, *tag);
            const std::wstring element = text.substr(tag->begin, end - tag->begin);
            // One to four copies of the whole element, end tag included, follow the original.
            const size_t copies = 1 + random.Below(4);
            notes.Add("element duplicated " + std::to_string(copies) + "x");
            text.insert(end, Repeat(element, copies));
        }
        break;
    case 8:
        if (tag != nullptr) {
            notes.Add("element removed");
            // When ElementEnd finds no end tag, only the start tag is erased, leaving the content
            // and anything after it.
            text.erase(tag->begin, ElementEnd(text, *tag) - tag->begin);
        }
        break;
    case 9:
        text = AddDoctype(text, tags, attributes, random, notes);
        break;
    case 10:
        if (tag != nullptr && !dictionary.fragments.empty()) {
            const std::wstring& fragment = dictionary.fragments[random.Below(dictionary.fragments.size())];
            notes.Add("markup inserted");
            // The fragment goes right before the start tag or right after its '>'.
            text.insert(random.OneIn(2) ? tag->end : tag->begin, fragment);
        }
        break;
    default: {
        static const wchar_t* const kEncodings[] = {L"UTF-16", L"ISO-8859-1", L"windows-1252", L"UTF-8",
                                                    L"bogus",  L"UTF-32",     L"US-ASCII"};
        // The first encoding= anywhere in the text is taken. The unit after the '=' serves as the
        // quote, and the value up to the next such unit is replaced; for example, encoding="UTF-8"
        // gets one of the listed names.
        const size_t at = text.find(L"encoding=");
        if (at != std::wstring::npos && at + 10 < text.size()) {
            const size_t close = text.find(text[at + 9], at + 10);
            if (close != std::wstring::npos) {
                const wchar_t* name = random.Pick(kEncodings);
                notes.Add("declared encoding " + Narrow(name));
                text.replace(at + 10, close - at - 10, name);
            }
        } else if (tag != nullptr) {
            notes.Add("default namespace added");
            // Without an encoding declaration to change, a default namespace declaration goes
            // right after the chosen tag's name.
            text.insert(tag->nameEnd, L" xmlns=\"urn:x\"");
        }
        break;
    }
    }
    return text;
}

} // namespace

// Notes build one comma-separated description of all edits of an input, for example unit bit
// flips, cut to 12.
void Notes::Add(const std::string& note)
{
    if (!m_text.empty())
        m_text += ", ";
    m_text += note;
}

const std::vector<std::wstring>& OddCharacters()
{
    // Built once, on the first call, as a function-local static.
    static const std::vector<std::wstring> characters = [] {
        const wchar_t units[][3] = {
            {0x0100, 0, 0}, {0x4E2D, 0, 0}, {0x00E5, 0, 0}, {0x00FF, 0, 0}, {0xFFFD, 0, 0},
            {0xFEFF, 0, 0}, {0xFFFE, 0, 0}, {0xFFFF, 0, 0}, {0x0001, 0, 0}, {0x2028, 0, 0},
            {0xD83D, 0xDE00, 0},                                   // an astral character, paired
            {0xD800, 0, 0}, {0xDBFF, 0, 0}, {0xDC00, 0, 0}, {0xDFFF, 0, 0}, // unpaired halves
            {0xDC00, 0xD800, 0},                                   // a pair in the wrong order
        };
        std::vector<std::wstring> list;
        // Each row is a NUL-terminated sequence of one or two units, and push_back builds a string
        // up to the first NUL. That is why the NUL character has to be added separately below as a
        // one-unit string, which gives 17 entries in all.
        for (const auto& u : units)
            list.push_back(u);
        list.push_back(std::wstring(1, L'\0'));
        return list;
    }();
    return characters;
}

std::wstring MutateText(const std::wstring& text, const Dictionary& dictionary, Random& random, Notes& notes)
{
    std::wstring out = text;
    // Mostly one edit, so that much of what is made still gets past the parser.
    const size_t edits = random.OneIn(2) ? 1 : 1 + random.Below(3);
    // One edit half the time, otherwise 1 to 3. Each edit works on the previous one's result, and
    // with an XML dictionary each edit is XML-aware at even odds.
    for (size_t i = 0; i < edits; ++i) {
        if (dictionary.xml && random.OneIn(2))
            out = MutateXmlOnce(out, dictionary, random, notes);
        else
            out = MutateTextOnce(out, dictionary, random, notes);
    }
    return out;
}

const char* EncodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf8Bom: return "UTF-8 with BOM";
    case Encoding::Utf16: return "UTF-16";
    // Every encoding other than the three named ones is reported as Latin-1.
    default: return "Latin-1";
    }
}

std::string Encode(const std::wstring& text, Encoding encoding)
{
    std::string out;
    if (encoding == Encoding::Utf16) {
        out.reserve(2 + text.size() * 2);
        // UTF-16LE: the FF FE byte order mark, then each unit low byte first. Surrogates are
        // copied as they are, so unpaired halves survive.
        out += "\xFF\xFE";
        for (wchar_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return out;
    }
    if (encoding == Encoding::Latin1) {
        // Latin-1 keeps only the low byte of each unit, so a unit such as 0x4E2D becomes the byte
        // 0x2D.
        for (wchar_t c : text)
            out.push_back(static_cast<char>(c & 0xFF));
        return out;
    }
    if (encoding == Encoding::Utf8Bom)
        out += "\xEF\xBB\xBF";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned long c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A high half followed by a low half is combined into one code point: 0xD83D, 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written below as F0 9F 98
            // 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // Any other unit, an unpaired half included, is encoded on its own, so 0xD800 becomes the
        // three bytes ED A0 80.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring DecodeUtf8(const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    // The first call only measures the result, and the second fills a string of that size. No
    // MB_ERR_INVALID_CHARS flag is passed, so invalid bytes do not by themselves make the call
    // fail.
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    // A measured length of 0 leaves an empty string.
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

std::string MutateBytes(const std::string& bytes, Random& random, Notes& notes)
{
    std::string out = bytes;
    // One or two byte-level edits, made with no regard to the encoding or the XML.
    const size_t edits = 1 + random.Below(2);
    for (size_t e = 0; e < edits; ++e) {
        const size_t size = out.size();
        switch (random.Below(5)) {
        case 0:
            FlipBits(out, 8, random);
            notes.Add("byte bit flips");
            break;
        case 1:
            out.resize(random.Below(size + 1));
            notes.Add("bytes cut to " + std::to_string(out.size()));
            break;
        case 2:
            DuplicateRange(out, false, random, notes, "byte range");
            break;
        case 3: {
            static const char* const kInvalid[] = {"\xC0\x80", "\xED\xA0\x80", "\xED\xBF\xBF", "\xFF", "\xFE\xFF",
                                                   "\xF8\x88\x80\x80\x80", "\xE4\xB8", "\x80", "\x00"};
            const std::string sequence = random.Pick(kInvalid);
            // The last entry of kInvalid is a literal holding only a NUL byte. Read as a C string
            // it is empty, so it is replaced by a one-byte string holding 0.
            out.insert(random.Below(size + 1), sequence.empty() ? std::string(1, '\0') : sequence);
            notes.Add("invalid byte sequence");
            break;
        }
        default: {
            const size_t length = random.Length(kLongestRun);
            // A run of one random byte value, repeated and inserted at any position.
            out.insert(random.Below(size + 1), std::string(length, static_cast<char>(random.Below(256))));
            notes.Add("byte run of " + std::to_string(length));
            break;
        }
        }
    }
    return out;
}

std::string MutateCipher(const std::string& bytes, const std::vector<std::string>& corpus, Random& random,
                         Notes& notes)
{
    // Most edits move or replace whole 8-byte blocks at multiples of 8. blocks counts whole blocks
    // only, so bytes after the last whole block take part only in the byte-level cases.
    const size_t kBlock = 8;
    std::string out = bytes;
    const size_t edits = random.OneIn(2) ? 1 : 1 + random.Below(3);
    for (size_t e = 0; e < edits; ++e) {
        // Recounted on each edit, because the edit before may have changed the length.
        const size_t blocks = out.size() / kBlock;
        // A block of any corpus file: it decrypts to 8 bytes of some real document.
        const std::string& donor = corpus[random.Below(corpus.size())];
        // A donor is drawn on every edit, even by cases that do not use it; a donor shorter than 8
        // bytes gives 8 zero bytes.
        const std::string block = donor.size() >= kBlock ? donor.substr(random.Below(donor.size() / kBlock) * kBlock, kBlock)
                                                         : std::string(kBlock, '\0');
        switch (random.Below(10)) {
        case 0:
            FlipBits(out, 4, random);
            notes.Add("bit flips");
            break;
        case 1:
            if (!out.empty()) {
                // The last block carries the padding.
                const size_t at = out.size() - 1 - random.Below(std::min<size_t>(out.size(), 2 * kBlock));
                out[at] ^= static_cast<char>(1u << random.Below(8));
                notes.Add("bit flip near the end");
            }
            break;
        case 2:
            // Half the time the cut is at any length; otherwise it falls on a block boundary.
            out.resize(random.OneIn(2) ? random.Below(out.size() + 1) : random.Below(blocks + 1) * kBlock);
            notes.Add("cut to " + std::to_string(out.size()));
            break;
        case 3:
            if (blocks > 0) {
                // Up to 100,000 bytes: the same 8 characters repeated inside the document.
                const size_t from = random.Below(blocks) * kBlock;
                // 12,500 blocks of 8 bytes make the 100,000-byte limit.
                const size_t count = random.Length(12500);
                std::string run;
                run.reserve(count * kBlock);
                for (size_t i = 0; i < count; ++i)
                    run += out.substr(from, kBlock);
                // The run goes in at a block boundary before an existing block, which keeps the
                // blocks after it aligned.
                out.insert(random.Below(blocks) * kBlock, run);
                notes.Add("block repeated " + std::to_string(count) + "x");
            }
            break;
        case 4:
            if (blocks > 0) {
                out.replace(random.Below(blocks) * kBlock, kBlock, block);
                notes.Add("block spliced in");
            }
            break;
        case 5: {
            const size_t count = 1 + random.Below(8);
            for (size_t i = 0; i < count; ++i) {
                const std::string& other = corpus[random.Below(corpus.size())];
                const std::string piece = other.size() >= kBlock ? other.substr(random.Below(other.size() / kBlock) * kBlock, kBlock)
                                                                 : block;
                // Each piece goes at a block boundary of the text as it now stands, the end
                // included.
                out.insert(random.Below(out.size() / kBlock + 1) * kBlock, piece);
            }
            notes.Add(std::to_string(count) + " blocks inserted");
            break;
        }
        case 6:
            if (blocks > 1) {
                const size_t a = random.Below(blocks) * kBlock;
                const size_t b = random.Below(blocks) * kBlock;
                // a and b may be the same block, which leaves the text unchanged. The first block
                // is copied before it is overwritten.
                const std::string first = out.substr(a, kBlock);
                out.replace(a, kBlock, out.substr(b, kBlock));
                out.replace(b, kBlock, first);
                notes.Add("blocks swapped");
            }
            break;
        case 7:
            if (blocks > 1) {
                const size_t from = random.Below(blocks - 1);
                // from stops one short of the last whole block, and count never reaches that
                // block, so the last whole block always stays: with 5 blocks and from 3, count is
                // 1 and block 4 remains.
                const size_t count = 1 + random.Below(std::min<size_t>(blocks - 1 - from, 4));
                out.erase(from * kBlock, count * kBlock);
                notes.Add(std::to_string(count) + " blocks removed");
            }
            break;
        case 8: {
            // Two documents end to end: the first one's padding block stays inside.
            const std::string& other = corpus[random.Below(corpus.size())];
            out += other;
            notes.Add("another file appended");
            break;
        }
        default: {
            // Half the time the length is any value, otherwise a whole number of blocks. Either
            // way the insertion point can be any byte, so the insert can break block alignment.
            const size_t length = random.OneIn(2) ? random.Length(kLongestRun) : random.Length(kLongestRun / kBlock) * kBlock;
            out.insert(random.Below(out.size() + 1), std::string(length, static_cast<char>(random.Below(256))));
            notes.Add("byte run of " + std::to_string(length));
            break;
        }
        }
    }
    return out;
}

namespace {

// Version values longer than this many units are capped or reported.
const size_t kLongestVersion = 12;

// Where the declaration's version value starts and how long it is (up to its quote
// or the end of the text), in text that begins with the declaration.
template <class Text, class Unit>
bool FindXmlVersion(const Text& text, size_t& begin, size_t& length)
{
    static const char kOpen[] = "<?xml";
    static const char kName[] = "version";
    // The text must start with exactly <?xml, with nothing before it.
    for (size_t i = 0; i < 5; ++i) {
        if (i >= text.size() || text[i] != static_cast<Unit>(kOpen[i]))
            return false;
    }
    size_t at = 5;
    // version is looked for only before the first '?' or '>', that is, inside the declaration.
    // Running out of text leaves at past the end, and the check below then returns false.
    for (; at + 7 <= text.size(); ++at) {
        if (text[at] == static_cast<Unit>('?') || text[at] == static_cast<Unit>('>'))
            return false;
        size_t k = 0;
        while (k < 7 && text[at + k] == static_cast<Unit>(kName[k]))
            ++k;
        if (k == 7)
            break;
    }
    at += 7;
    // Blanks and '=' are skipped in any order and number.
    while (at < text.size() && (text[at] == static_cast<Unit>(' ') || text[at] == static_cast<Unit>('=') ||
                                text[at] == static_cast<Unit>('\t') || text[at] == static_cast<Unit>('\r') ||
                                text[at] == static_cast<Unit>('\n')))
        ++at;
    if (at >= text.size() || (text[at] != static_cast<Unit>('"') && text[at] != static_cast<Unit>('\'')))
        return false;
    const Unit quote = text[at];
    begin = ++at;
    while (at < text.size() && text[at] != quote)
        ++at;
    // Without a closing quote, the value runs to the end of the text. For <?xml version="1.0"?>,
    // begin is 15 and length is 3.
    length = at - begin;
    return true;
}

} // namespace

void CapXmlVersion(std::wstring& text)
{
    // A leading U+FEFF is skipped for the search, and its offset is added back when erasing.
    const size_t skip = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    std::wstring body = text.substr(skip);
    size_t begin = 0, length = 0;
    // Units after the first 12 of the value are erased, so a 20-unit value loses 8 while 1.0 is
    // left alone.
    if (FindXmlVersion<std::wstring, wchar_t>(body, begin, length) && length > kLongestVersion)
        text.erase(skip + begin + kLongestVersion, length - kLongestVersion);
}

bool HasLongXmlVersion(const std::string& bytes)
{
    // The first few hundred characters as ASCII, from UTF-8, Latin-1 or UTF-16LE.
    size_t at = 0;
    bool wide = false;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        at = 3;
    } else if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
        at = 2;
        wide = true;
    } else if (bytes.size() > 1 && bytes[1] == '\0') {
        wide = true;
    }
    std::string ascii;
    // At most 512 characters are read. In wide mode a unit whose high byte is not zero becomes
    // '?', and all other bytes pass through unchanged.
    for (; at < bytes.size() && ascii.size() < 512; at += wide ? 2 : 1)
        ascii.push_back(wide && at + 1 < bytes.size() && bytes[at + 1] != '\0' ? '?' : bytes[at]);
    size_t begin = 0, length = 0;
    return FindXmlVersion<std::string, char>(ascii, begin, length) && length > kLongestVersion;
}
