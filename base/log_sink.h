#pragma once

#include <cstddef>
#include <string>

/// Replies longer than this reach a log sink on their own (appendReply).
constexpr size_t kLongReplyBytes = 4096;

/// Where the logic writes its progress and error lines. Text is narrow
/// (Windows-1251) and appended as it stands: no time stamp, no prefix, no line
/// break of the sink's own; writers end their lines with "\n".
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const std::string& text) = 0;
    /// A unit's reply longer than kLongReplyBytes, as it arrived (its line
    /// break follows as text); shorter ones come with the text around them.
    /// A sink that shows it to a person may show only its start (the
    /// window's log pane); by default it is appended whole.
    virtual void appendReply(const std::string& reply) { append(reply); }
    /// A run begins writing: until flush(), a sink that shows text to a
    /// person may hold what is appended and show it in batches (a piece
    /// laid out on its own can cost more than the unit it is about).
    virtual void hold() {}
    /// Text held for display is shown now, and later text at once until the
    /// next hold(). A run calls it at its end and when it waits on units.
    virtual void flush() {}
};

/// Collects everything in one string (tests, and the unattended run's log file).
class StringLogSink final : public LogSink {
public:
    void append(const std::string& text) override { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

/// Sends every line to two sinks.
class TeeLogSink final : public LogSink {
public:
    TeeLogSink(LogSink& first, LogSink& second) : first_(first), second_(second) {}
    void append(const std::string& text) override {
        first_.append(text);
        second_.append(text);
    }
    void appendReply(const std::string& reply) override {
        first_.appendReply(reply);
        second_.appendReply(reply);
    }
    void hold() override {
        first_.hold();
        second_.hold();
    }
    void flush() override {
        first_.flush();
        second_.flush();
    }

private:
    LogSink& first_;
    LogSink& second_;
};
