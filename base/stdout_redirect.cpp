/*
 * Swaps the buffer of std::cout for one that hands each write straight to the log sink, and puts
 * the old one back on destruction.
 */
#include "base/stdout_redirect.h"

#include <string>

StdoutToLog::StdoutToLog(LogSink& sink) : buffer_(sink) {
    // Text written earlier still belongs to the previous target.
    std::cout.flush();
    previous_ = std::cout.rdbuf(&buffer_);
}

StdoutToLog::~StdoutToLog() {
    std::cout.rdbuf(previous_);
}

StdoutToLog::Buffer::int_type StdoutToLog::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    sink_.append(std::string(1, traits_type::to_char_type(c)));
    return c;
}

std::streamsize StdoutToLog::Buffer::xsputn(const char* s, std::streamsize n) {
    if (n > 0)
        sink_.append(std::string(s, static_cast<size_t>(n)));
    return n;
}
