#include "nodes/add_node_dialog.h"

#include <string>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "base/narrow_text.h"

namespace {

wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// One row: a 10 px gap, the label, a gap of `gap` px, the entry.
wxBoxSizer* entryRow(wxWindow* parent, const char* label, int gap, wxTextCtrl* entry) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(10);
    row->Add(new wxStaticText(parent, wxID_ANY, u8(label)), 0, 0, 0);
    row->AddSpacer(gap);
    row->Add(entry, 0, 0, 0);
    return row;
}

// An entry's text up to its first line break. A one-line entry can still be
// given a line break by pasting; the node store keeps one field per line, so
// a line break inside a field would shift every line after it.
std::string oneLine(const wxTextCtrl* entry) {
    const std::string text = toNarrow(entry->GetValue());
    return text.substr(0, text.find_first_of("\r\n"));
}

wxTextCtrl* newEntry(wxWindow* parent, long style) {
    return new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                          wxDefaultValidator, wxS("text"));
}

} // namespace

AddNodeDlg::AddNodeDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, u8("Новый узел"), wxDefaultPosition, wxSize(400, 200),
               wxDEFAULT_DIALOG_STYLE, wxS("dialog")) {
    ipEntry = newEntry(this, 0);
    nameEntry = newEntry(this, 0);
    loginEntry = newEntry(this, 0);
    passwordEntry = newEntry(this, wxTE_PASSWORD);

    auto* buttons = new wxStdDialogButtonSizer;
    auto* confirm = new wxButton(this, wxID_OK, u8("Подтвердить"));
    // Enter in an entry confirms, as in any dialog.
    confirm->SetDefault();
    buttons->AddButton(confirm);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, u8("Отменить")));
    buttons->Realize();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(10);
    sizer->Add(entryRow(this, "IP:", 102, ipEntry), 1, 0, 0);
    sizer->AddSpacer(10);
    sizer->Add(entryRow(this, "Название:", 60, nameEntry), 1, 0, 0);
    sizer->AddSpacer(10);
    sizer->Add(entryRow(this, "Имя пользователя:", 10, loginEntry), 1, 0, 0);
    sizer->AddSpacer(10);
    sizer->Add(entryRow(this, "Пароль:", 70, passwordEntry), 1, 0, 0);
    sizer->AddSpacer(10);
    sizer->Add(buttons, 1, wxALIGN_RIGHT, 0);
    // The layout is not fitted to its contents, but its content area is at
    // least 400 x 200 and never smaller than the rows and buttons need: a
    // window manager's title bar and borders come on top of that, so they
    // cut nothing off.
    SetSizer(sizer);
    const wxSize needed = sizer->GetMinSize();
    SetMinClientSize(needed);
    wxSize content(400, 200);
    content.IncTo(needed);
    SetClientSize(content);
    Layout();
}

AddNodeDlg::~AddNodeDlg() = default;

void AddNodeDlg::fill(const NodeParams& typed, wxTextCtrl* refused) {
    ipEntry->ChangeValue(fromNarrow(typed.ip));
    nameEntry->ChangeValue(fromNarrow(typed.name));
    loginEntry->ChangeValue(fromNarrow(typed.login));
    passwordEntry->ChangeValue(fromNarrow(typed.password));
    if (!refused)
        return;
    // Once shown: the toolkit gives the focus to the first entry as it shows
    // the dialog.
    Bind(wxEVT_SHOW, [this, refused](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([refused] {
                refused->SetFocus();
                refused->SelectAll();
            });
    });
}

NodeParams AddNodeDlg::getNode() const {
    NodeParams node;
    node.ip = oneLine(ipEntry);
    node.name = oneLine(nameEntry);
    node.login = oneLine(loginEntry);
    node.password = oneLine(passwordEntry);
    return node;
}
