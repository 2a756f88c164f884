#include "ui/russian_labels.h"

#include <wx/arrstr.h>
#include <wx/buffer.h>
#include <wx/translation.h>

// wxWidgets' Russian message catalog (wxstd), built in by ui/CMakeLists.txt.
extern const unsigned char kWxRussianCatalog[];
extern const unsigned long kWxRussianCatalogSize;

namespace {

/// Serves the built-in catalog for wxWidgets' own domain, in Russian only.
class BuiltInCatalogLoader final : public wxTranslationsLoader {
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
        if (!domain.StartsWith(wxS("wxstd")) || !lang.StartsWith(wxS("ru")))
            return nullptr;
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(reinterpret_cast<const char*>(kWxRussianCatalog),
                                               kWxRussianCatalogSize),
            domain);
    }
    wxArrayString GetAvailableTranslations(const wxString& domain) const override {
        wxArrayString languages;
        if (domain.StartsWith(wxS("wxstd")))
            languages.push_back(wxS("ru"));
        return languages;
    }
};

} // namespace

void useRussianLabels() {
    auto* translations = new wxTranslations;
    translations->SetLoader(new BuiltInCatalogLoader);
    translations->SetLanguage(wxS("ru"));
    translations->AddStdCatalog();
    wxTranslations::Set(translations);
    useToolkitLabels();
}
