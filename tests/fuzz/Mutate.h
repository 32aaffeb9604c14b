// Mutations of the fuzz runs: on UTF-16 text (generic and XML-aware edits), on the
// bytes of an encoded file, and on the ciphertext of a market file.
#pragma once

#include "Random.h"

#include <string>
#include <vector>

using testsupport::Random;

// What a format knows about its own text: words worth inserting, attribute names and
// values, markup fragments, and text lengths that sit on a buffer's edge.
struct Dictionary {
    bool xml = false;
    std::vector<std::wstring> tokens;
    std::vector<std::wstring> names;
    std::vector<std::wstring> values;
    std::vector<std::wstring> fragments;
    std::vector<size_t> lengths;
};

// A short account of what was done to an input, for the report of a fault.
class Notes {
public:
    void Add(const std::string& note);
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Units worth inserting: outside Latin-1, astral pairs, unpaired and reversed
// surrogate halves, non-characters, controls and NUL.
const std::vector<std::wstring>& OddCharacters();

// 1 to 3 edits of text (XML-aware ones too when the dictionary says xml).
std::wstring MutateText(const std::wstring& text, const Dictionary& dictionary, Random& random, Notes& notes);

enum class Encoding { Utf8, Utf8Bom, Utf16, Latin1 };
const char* EncodingName(Encoding encoding);
// UTF-8 writes an unpaired surrogate as its own three bytes, as a careless encoder
// would; UTF-16 is little-endian with a byte-order mark; Latin-1 keeps the low byte.
std::string Encode(const std::wstring& text, Encoding encoding);
std::wstring DecodeUtf8(const std::string& bytes);

// 1 or 2 edits of raw bytes: bit flips, truncation, duplication, invalid sequences, runs.
std::string MutateBytes(const std::string& bytes, Random& random, Notes& notes);

// 1 to 3 edits of DES-ECB ciphertext. Whole-block moves, repeats and splices from
// other files keep every block decryptable, so damage reaches the XML inside too.
std::string MutateCipher(const std::string& bytes, const std::vector<std::string>& corpus, Random& random,
                         Notes& notes);

// Wine's MSXML 3.0 (Wine 8) copies the XML declaration's version into a 30-byte stack
// buffer while it loads a document: a version of some 20 characters or more crashes
// the platform, whatever the program under test does. Inputs keep it short.
void CapXmlVersion(std::wstring& text);
bool HasLongXmlVersion(const std::string& bytes);
