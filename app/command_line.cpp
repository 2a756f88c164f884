#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/string.h>

#include "app/console.h"
#include "base/narrow_text.h"
#include "base/paths.h"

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
    text += passwordUsageLine();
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

std::string unwrittenAnswerText() {
    return "caldrissync: ответ не выведен: стандартный вывод не принимает текст\n";
}
