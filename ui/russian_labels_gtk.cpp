// The toolkit's own labels on GTK.
#include "ui/russian_labels.h"

#include <map>
#include <string>

#include <gtk/gtk.h>
#include <wx/translation.h>

namespace {

/// GTK's stock buttons (the Cancel of a progress dialog, the buttons of the
/// file chooser and of a message box, which useRussianLabels gives stock
/// labels) are labelled by GTK in the process's own language. Their
/// labels ("_Cancel") are wxWidgets' stock labels ("&Cancel") with GTK's
/// mnemonic mark, so wxWidgets' catalog translates them ("Open", which it
/// has only as a menu item, is given here); GTK's own translation stays for
/// the rest.
gchar* stockLabel(const gchar* label, gpointer) {
    static std::map<std::string, std::string> translated; // GTK keeps the pointers
    auto found = translated.find(label);
    if (found != translated.end())
        return const_cast<gchar*>(found->second.c_str());
    wxString wx = wxString::FromUTF8(label);
    wx.Replace(wxS("_"), wxS("&"));
    const wxString russian = wx == wxS("&Open") ? wxString::FromUTF8("&Открыть") : wxGetTranslation(wx);
    std::string text;
    if (russian != wx) {
        wxString gtk = russian;
        gtk.Replace(wxS("&"), wxS("_"));
        text = gtk.utf8_string();
    } else {
        text = g_dpgettext2("gtk30", "Stock label", label);
    }
    return const_cast<gchar*>(translated.emplace(label, text).first->second.c_str());
}

} // namespace

void useToolkitLabels() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStockItem item;
    gtk_stock_lookup("gtk-ok", &item); // GTK makes its stock table at the first use
    gtk_stock_set_translate_func("gtk30", &stockLabel, nullptr, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}
