#pragma once

#include <string>

/// The progress display of a batch run: opened once with the number of units
/// as its maximum, updated after each unit with the number of units finished,
/// closed at the end. The window shows a progress dialog with a Cancel
/// button; a headless run shows nothing.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void open(const std::string& title, const std::string& message, int maximum) = 0;
    /// Shows `value`; false once the user has asked to cancel, and on every
    /// later call.
    virtual bool update(int value) = 0;
    /// Lets the display take pending input without a new value (a run that
    /// waits on several units calls it often); false once the user has asked
    /// to cancel.
    virtual bool poll() { return true; }
    /// Shows `message` in place of the one given to open (the unit under way).
    virtual void describe(const std::string& message) { (void)message; }
    virtual void close() = 0;
};

/// No display and no way to cancel.
class NullProgress final : public ProgressSink {
public:
    void open(const std::string&, const std::string&, int) override {}
    bool update(int) override { return true; }
    void close() override {}
};
