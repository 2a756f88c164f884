#pragma once

#include <memory>

#include <wx/progdlg.h>

#include "base/progress.h"

/// A batch run's progress shown in a wxGenericProgressDialog with a Cancel
/// button over `parent` (only the parent is disabled while it is shown).
class WindowProgress final : public ProgressSink {
public:
    explicit WindowProgress(wxWindow* parent) : parent_(parent) {}
    ~WindowProgress() override { close(); }

    void open(const std::string& title, const std::string& message, int maximum) override;
    bool update(int value) override;
    void close() override;

    /// The dialog while it is open (tests press its Cancel button).
    wxGenericProgressDialog* dialog() const { return dialog_.get(); }

private:
    wxWindow* parent_;
    std::unique_ptr<wxGenericProgressDialog> dialog_;
};
