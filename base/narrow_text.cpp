#include "base/narrow_text.h"

#include <array>
#include <unordered_map>

#include <wx/strconv.h>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// The code page as a table, built once from wxWidgets' own Windows-1251
// converter, one byte at a time: converting a whole text at once gives an
// empty result when a single byte has no mapping. Windows' converter passes
// the code page's one undefined byte (0x98) through as the control character
// U+0098; no defined byte maps to a control in 0x80..0x9F, so such a result
// counts as unmapped, as it does elsewhere.
struct CodePage {
    std::array<wchar_t, 256> toWide{};
    std::unordered_map<wchar_t, char> toByte;

    CodePage() {
        wxCSConv conv(wxFONTENCODING_CP1251);
        for (int b = 0; b < 256; ++b) {
            const char in[2] = {static_cast<char>(b), '\0'};
            wchar_t out[4] = {};
            const size_t n = conv.ToWChar(out, 4, in, 1);
            wchar_t wc = kReplacement;
            if (b == 0)
                wc = 0;
            else if (n == 1 && out[0] != 0 && !(out[0] >= 0x80 && out[0] <= 0x9F))
                wc = out[0];
            toWide[b] = wc;
            if (wc != kReplacement)
                toByte.emplace(wc, static_cast<char>(b));
        }
    }
};

const CodePage& codePage() {
    static const CodePage page;
    return page;
}

} // namespace

wxString fromNarrow(const std::string& text) {
    const CodePage& page = codePage();
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text)
        wide.push_back(page.toWide[c]);
    return wxString(wide);
}

std::string toNarrow(const wxString& text) {
    const CodePage& page = codePage();
    std::string narrow;
    narrow.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wchar_t wc = static_cast<wchar_t>((*it).GetValue());
        const auto found = page.toByte.find(wc);
        narrow.push_back(found != page.toByte.end() ? found->second : '?');
    }
    return narrow;
}

std::string narrowFromUtf8(const char* utf8) {
    return toNarrow(wxString::FromUTF8(utf8));
}

std::string narrowToUtf8(const std::string& text) {
    return fromNarrow(text).utf8_string();
}

std::string escapeControls(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}
