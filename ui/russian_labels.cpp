#include "ui/russian_labels.h"

#include <wx/arrstr.h>
#include <wx/buffer.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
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

/// The system labels the buttons of its message boxes in its own language
/// (GTK in the process's, Windows in the one chosen for the system). Given
/// wxWidgets' stock labels instead, which the catalog above translates, a
/// message box reads "ОК", "Отмена", "Да", "Нет" everywhere.
class MessageBoxLabels final : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (box && !box->HasCustomLabels()) {
            if (box->GetMessageDialogStyle() & wxYES_NO)
                box->SetYesNoCancelLabels(wxID_YES, wxID_NO, wxID_CANCEL);
            else
                box->SetOKCancelLabels(wxID_OK, wxID_CANCEL);
        }
        return wxID_NONE; // shown as usual
    }
    void Exit(wxDialog*) override {}
};

} // namespace

void useRussianLabels() {
    auto* translations = new wxTranslations;
    translations->SetLoader(new BuiltInCatalogLoader);
    translations->SetLanguage(wxS("ru"));
    translations->AddStdCatalog();
    wxTranslations::Set(translations);
    static MessageBoxLabels messageBoxes;
    messageBoxes.Register();
    useToolkitLabels();
}
