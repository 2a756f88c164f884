#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/init.h>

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

StartMode startMode(int argc, char** argv) {
    // A request for help never starts a run, wherever it stands.
    for (int i = 1; i < argc; ++i)
        if (isOneOf(argv[i], "--help", "-h"))
            return StartMode::help;
    for (int i = 1; i < argc; ++i)
        if (isOneOf(argv[i], "--version", "-V"))
            return StartMode::version;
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
