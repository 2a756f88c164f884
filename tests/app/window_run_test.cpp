// The built program started with an argument on a desktop, as the scheduled
// task starts it: the window shows the run, the summary goes to the desktop.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/fleet_store.h"
#include "tests/app/program_run.h"
#include "tests/ui/notification_monitor.h"

TEST(WindowRun, StartTaskShowsTheSummaryAndExitsWith255) {
    ProgramFolder folder;
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());
    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 0 из 0 узлов"))
        << monitor.seen();
    EXPECT_FALSE(fileExists(folder.dataFile("data.ini")));
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
}

TEST(WindowRun, ADesktopWithoutNotificationServiceDoesNotDisturbTheRun) {
    ProgramFolder folder;
    // A private session bus that offers no service at all.
    writeFileBytes(folder.file("bus.conf"),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                   "</busconfig>\n");
    const ProgramResult result =
        runProgram({"/usr/bin/dbus-run-session", "--config-file=" + folder.file("bus.conf"), "--",
                    folder.executable(), "start_task"},
                   folder.path());
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    EXPECT_NE(log.find("Успешно синхронизированно 0 из 0 узлов\n"), std::string::npos) << log;
}

TEST(WindowRun, StartTaskSynchronisesEveryUnitAndLeavesTheStoreAsItWas) {
    ProgramFolder folder;
    sim::SimUnits units(3);
    const std::string store = storeFleet(units, folder.dataFile("data.ini"));
    ASSERT_FALSE(store.empty());
    NotificationMonitor monitor;
    ASSERT_TRUE(monitor.ready());

    const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    const std::vector<std::string> synchronised = {"login", "setSysTime", "login", "sys2hwclock"};
    EXPECT_EQ(units.commands(0), synchronised);
    EXPECT_EQ(units.commands(1), synchronised);
    EXPECT_EQ(readFileBytes(folder.dataFile("data.ini")), store);
    EXPECT_TRUE(monitor.waitForNotification("Синхронизация узлов", "Успешно синхронизированно 2 из 3 узлов"))
        << monitor.seen();
    const std::string log = readFileBytes(folder.dataFile("unattended.log"));
    for (const char* line : {"Группа Север\n", "Группа Пустая\n", "Группа Юг\n", "Блок недоступен\n",
                             "Успешно синхронизированно 2 из 3 узлов\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(kFleetPassword), std::string::npos);
    EXPECT_EQ(log.find(sim::kPassword), std::string::npos);
}

// The window's unattended run: what the window said at its start (here the
// cause of the unreadable passwords, once) reaches the run log; a run log that
// cannot be opened is said on standard error and in the notification.
TEST(WindowRun, TheRunLogHoldsWhatTheWindowSaidAndAnUnwrittenRunLogIsSaid) {
    {
        ProgramFolder folder;
        sim::SimUnits units(3);
        storeFleet(units, folder.dataFile("data.ini"));
        const std::string key = folder.configFolder() + "/caldrissync/password.key";
        std::filesystem::remove(key);
        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
        EXPECT_EQ(result.exitStatus, 255) << result.err;
        const std::string log = readFileBytes(folder.dataFile("unattended.log"));
        const std::string cause = "Сохранённые пароли не расшифрованы: ключ паролей " + key + " не найден\n";
        const size_t at = log.find(cause);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(cause, at + 1), std::string::npos) << log;
        EXPECT_NE(log.find("Пароль блока не удалось расшифровать, блок пропущен\n"), std::string::npos);
        EXPECT_TRUE(units.commands(0).empty());
    }
    {
        ProgramFolder folder;
        std::filesystem::create_directories(folder.dataFile("unattended.log"));
        NotificationMonitor monitor;
        ASSERT_TRUE(monitor.ready());
        const ProgramResult result = runProgram({folder.executable(), "start_task"}, folder.path());
        EXPECT_EQ(result.exitStatus, 255);
        const std::string problem =
            folder.dataFile("unattended.log") + ": это не обычный файл (ссылка, папка или устройство)";
        EXPECT_NE(
            result.err.find("caldrissync: журнал автоматического запуска не записан: " + problem + "\n"),
            std::string::npos)
            << result.err;
        EXPECT_TRUE(monitor.waitForNotification(
            "Синхронизация узлов",
            "Успешно синхронизированно 0 из 0 узлов. Журнал запуска не записан: " + problem))
            << monitor.seen();
    }
}
