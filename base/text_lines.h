#pragma once

#include <string>
#include <string_view>

/// Splits 8-bit text into lines the way the program's files are read: a line
/// ends at LF or CR LF (the line break is not part of it), a CR that is not
/// followed by LF stays in the line, and a last line without a break counts.
/// Empty text has no lines.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    /// The next line in `line`; false at the end of the text.
    bool next(std::string& line) {
        std::string_view view;
        if (!next(view))
            return false;
        line.assign(view.data(), view.size());
        return true;
    }

    bool next(std::string_view& line) {
        if (pos_ >= text_.size())
            return false;
        const size_t start = pos_;
        const size_t lf = text_.find('\n', pos_);
        size_t end = text_.size();
        pos_ = text_.size();
        if (lf != std::string_view::npos) {
            end = lf > start && text_[lf - 1] == '\r' ? lf - 1 : lf;
            pos_ = lf + 1;
        }
        line = text_.substr(start, end - start);
        ++number_;
        return true;
    }

    /// The number (from 1) of the line the last next() gave.
    size_t lineNumber() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
};
