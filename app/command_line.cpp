#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/string.h>

#include "base/narrow_text.h"
#include "base/paths.h"
#ifndef _WIN32
#include "nodes/password_protect.h"
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool isOneOf(const char* argument, const char* longName, const char* shortName) {
    return std::strcmp(argument, longName) == 0 || std::strcmp(argument, shortName) == 0;
}

wxAppConsole* createConsoleApp() {
    return new wxAppConsole;
}

} // namespace

StartMode startMode(int argc, char** argv, std::string* refusedArgument) {
    // A request for help never starts a run, wherever it stands.
    for (int i = 1; i < argc; ++i)
        if (isOneOf(argv[i], "--help", "-h"))
            return StartMode::help;
    for (int i = 1; i < argc; ++i)
        if (isOneOf(argv[i], "--version", "-V"))
            return StartMode::version;
    // An option the program does not know is a typing error ("-v" for
    // "-V"): nothing runs.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && std::strcmp(argv[i], "--remove-task") != 0) {
            if (refusedArgument)
                *refusedArgument = argv[i];
            return StartMode::refused;
        }
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--remove-task") == 0)
            return StartMode::removeTask;
    return argc > 1 ? StartMode::unattended : StartMode::window;
}

std::string versionText() {
    return "CaldrisSync " CALDRIS_VERSION "\n";
}

std::string usageText() {
    // The program's folder comes from wxWidgets' console classes; the window
    // toolkit is not started.
    wxAppConsole::SetInitializerFunction(&createConsoleApp);
    const wxInitializer init;
    const std::string folder = init.IsOk() ? narrowToUtf8(appFolder()) : std::string();
    const char* sep = kPathSep;
    std::string text =
        "CaldrisSync " CALDRIS_VERSION " — ставит часы сетевых блоков (узлов) по часам этого компьютера\n"
        "и проверяет их.\n"
        "\n"
        "Запуск:\n"
        "  caldrissync               окно программы (нужен рабочий стол)\n"
        "  caldrissync start_task    синхронизировать все узлы списка без участия пользователя\n"
        "                            и выйти; так программу запускает расписание (любой другой\n"
        "                            аргумент действует так же). Без рабочего стола журнал\n"
        "                            выводится в консоль.\n"
        "  caldrissync --help, -h    эта справка\n"
        "  caldrissync --version, -V версия программы\n"
        "  caldrissync --remove-task удалить задачу расписания «Set Time», если она запускает\n"
        "                            эту копию программы (так делает удаление программы)\n"
        "\n"
        "Данные хранятся в папке программы";
    text += folder.empty() ? ":\n" : " " + folder + ":\n";
    text += std::string("  data") + sep + "data.ini        список узлов\n";
    text += std::string("  data") + sep + "config.ini      время автоматического запуска\n";
    text += std::string("  data") + sep + "unattended.log  журнал автоматических запусков\n";
#ifdef _WIN32
    text += "Пароли узлов защищены средствами Windows для этой учётной записи.\n";
#else
    const std::string keyFolder = passwordKeyFolder();
    if (!keyFolder.empty())
        text += "Ключ к паролям узлов: " + keyFolder + "/password.key\n";
#endif
    return text;
}

std::string noDesktopText() {
    return "caldrissync: для окна программы нужен рабочий стол (дисплей не найден); "
           "без него работает «caldrissync start_task».\n";
}

std::string refusedOptionText(const std::string& argument) {
    // The argument as the command line gave it: UTF-8 on Linux; on Windows
    // in the ANSI code page (Windows-1251), which is converted. Control
    // characters, line breaks included, are shown escaped: the text stays
    // one line and cannot drive the terminal.
    const bool validUtf8 = argument.empty() || !wxString::FromUTF8(argument.data(), argument.size()).empty();
    const std::string utf8 = validUtf8 ? argument : narrowToUtf8(argument);
    std::string shown;
    for (const char c : utf8) {
        if (c == '\n' || c == '\t')
            shown += c == '\n' ? "\\x0a" : "\\x09";
        else
            shown += c;
    }
    return "caldrissync: неизвестный параметр «" + escapeControls(shown) +
           "»; ничего не сделано. Список параметров: caldrissync --help\n";
}

void writeConsoleText(const std::string& utf8, bool toStandardError) {
#ifdef _WIN32
    // A window program has no console of its own: text goes to a redirected
    // handle as it stands, or to the console of the command prompt that
    // started it, in its own (wide) characters.
    HANDLE handle = GetStdHandle(toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = handle && handle != INVALID_HANDLE_VALUE ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        DWORD written = 0;
        WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
        return;
    }
    const bool attached = type != FILE_TYPE_CHAR && AttachConsole(ATTACH_PARENT_PROCESS);
    HANDLE console = type == FILE_TYPE_CHAR ? handle
                                            : CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE,
                                                          nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
        DWORD written = 0;
        WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        if (console != handle)
            CloseHandle(console);
    }
    if (attached)
        FreeConsole();
#else
    std::FILE* stream = toStandardError ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
#endif
}
