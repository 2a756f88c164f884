#pragma once

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "nodes/node_params.h"

/// The dialog "Новый узел": IP, name, login and a masked password entry, with
/// the buttons "Подтвердить" (wxID_OK) and "Отменить" (wxID_CANCEL). Made for
/// one use.
class AddNodeDlg final : public wxDialog {
public:
    explicit AddNodeDlg(wxWindow* parent);
    ~AddNodeDlg() override;

    /// The four entries as typed, untrimmed, as narrow text; time texts empty.
    NodeParams getNode() const;

    /// Fills the entries with what was typed before (a refused attempt shown
    /// again); `refused`, one of the entries, takes the focus with its text
    /// selected when the dialog opens.
    void fill(const NodeParams& typed, wxTextCtrl* refused);

    wxTextCtrl* ipEntry = nullptr;
    wxTextCtrl* nameEntry = nullptr;
    wxTextCtrl* loginEntry = nullptr;
    wxTextCtrl* passwordEntry = nullptr;
};
