#pragma once

#include <iostream>
#include <streambuf>

#include "base/log_sink.h"

/// For the length of a scope, everything written to std::cout goes to a log
/// sink as narrow text, in order with the sink's other lines; the stream's
/// previous target comes back when the scope ends, however it ends.
class StdoutToLog final {
public:
    explicit StdoutToLog(LogSink& sink);
    ~StdoutToLog();
    StdoutToLog(const StdoutToLog&) = delete;
    StdoutToLog& operator=(const StdoutToLog&) = delete;

private:
    class Buffer final : public std::streambuf {
    public:
        explicit Buffer(LogSink& sink) : sink_(sink) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        LogSink& sink_;
    };

    Buffer buffer_;
    std::streambuf* previous_;
};
