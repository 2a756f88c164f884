#include "unit/unattended_run.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <wx/datetime.h>

#include "base/file_append.h"
#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"

const char* const kRunLogName = "unattended.log";
const char* const kRunLogOldName = "unattended.log.1";

namespace {

/// Size of the regular file at `path` (a link is not followed); -1 when
/// there is none.
long long fileSize(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(osPath(path));
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return -1;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<long long>(size);
}

/// A line (narrow text) on standard error, as UTF-8 with control bytes escaped.
void writeError(const std::string& line) {
    const std::string utf8 = narrowToUtf8(escapeControls(line));
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

} // namespace

RunLogFile::RunLogFile(const std::string& folder) : path_(folder + kPathSep + kRunLogName) {
    std::error_code error;
    std::filesystem::create_directories(osPath(folder), error);
    if (fileSize(path_) >= kRunLogLimit)
        rotatePrivateFile(path_, folder + kPathSep + kRunLogOldName);
    AppendFailure failure;
    file_ = openPrivateAppend(path_, &failure);
    if (!file_) {
        problem_ = path_ + ": " + appendFailureText(failure);
        return;
    }
    const std::string started = toNarrow(wxDateTime::Now().Format(wxS("%Y-%m-%d %H:%M:%S")));
    append(narrowFromUtf8("==== Автоматический запуск ") + started + " ====\n");
}

RunLogFile::~RunLogFile() {
    if (file_)
        std::fclose(file_);
}

void RunLogFile::append(const std::string& text) {
    if (!file_ || text.empty())
        return;
    // Control bytes from units or names would act in a terminal showing the file.
    const std::string utf8 = narrowToUtf8(escapeControls(text));
    errno = 0;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), file_) == utf8.size();
    if (written && std::fflush(file_) == 0)
        return;
    // A full disk or a failing device: what follows is lost from the file too.
    const int error = errno;
    problem_ = path_ + ": " + (error ? systemErrorText(error) : narrowFromUtf8("ошибка записи"));
    std::fclose(file_);
    file_ = nullptr;
}

UnattendedRun::UnattendedRun(LogSink& out) : file_(dataFolder()), both_(out, file_) {
    reportLogProblem();
}

void UnattendedRun::reportLogProblem() {
    if (reported_ || file_.problem().empty())
        return;
    reported_ = true;
    writeError(narrowFromUtf8("caldrissync: журнал автоматического запуска не записан: ") + file_.problem() +
               "\n");
}

RunResult UnattendedRun::synchronise(NodeList list, ProgressSink& progress, const RunOptions& options) {
    RunOptions run = options;
    run.historyFolder = dataFolder();
    run.recordProblem = [this] {
        // What the run log missed is said where it can still be read.
        reportLogProblem();
        return file_.problem().empty() ? std::string()
                                       : narrowFromUtf8("Журнал запуска не записан: ") + file_.problem();
    };
    RunResult result = synchroniseUnits(list, run, both_, progress);
    notification_ = result.notification;
    reportLogProblem();
    // A clock history that could not be written is said where nobody reads
    // the window either.
    if (!result.historyProblem.empty())
        writeError(narrowFromUtf8("caldrissync: история часов не записана: ") + result.historyProblem + "\n");
    return result;
}
