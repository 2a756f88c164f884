#pragma once

#include <string>

/// The unit protocol's log lines and dialog texts.
enum class UnitText {
    GroupHeading,       ///< "Группа " (the group's name and "\n" follow)
    LoggedIn,           ///< "Авторизация прошла успешно\n"
    Unreachable,        ///< "Блок недоступен\n\n"
    TimeSent,           ///< "Время отправлено успешно\n"
    TimeNotSent,        ///< "Не удалось отправить время\n"
    RtcWritten,         ///< "Запись в RTC прошла успешно!" ("\n" follows)
    RtcNotWritten,      ///< "Время не было записано в RTC!\n"
    TimeNotReceived,    ///< "Не удалось получить время\n"
    WrongBoardType,     ///< "Неверный тип платы\n"
    BadUnitTime,        ///< the unit's time could not be read or shown
    PasswordUnreadable, ///< the stored password could not be unprotected
    Days,               ///< " дней "
    ProgressTitle,      ///< "Подождите"
    ProgressMessage,    ///< "Проводится опрос"
    Interrupted,        ///< a unit's exchange ended by Cancel in fleet mode
    ParallelNotNumber,  ///< the Parallel= setting is not a number (its text and a closing piece follow)
    ParallelNotNumberEnd,
    ParallelCapped, ///< the Parallel= setting is above the limit (its text and a closing piece follow)
    ParallelCappedEnd,
    LoginRefused,    ///< "Блок отклонил вход (HTTP " (the status and LoginRefusedEnd follow)
    LoginRefusedEnd, ///< ")\n"
    CommandRefused, ///< "Блок отклонил команду (HTTP " (the status and CommandRefusedEnd follow)
    CommandRefusedEnd,
    TimeConfirmed,    ///< the time read back is the PC's (the difference and "\n" follow)
    TimeNotConfirmed, ///< the time read back is off (the difference and "\n" follow)
    TimeNotReadBack,  ///< the time could not be read back
    SetButOff, ///< the window names a unit its read-back found off: "Узел " (name, ip, difference follow)
    SetButOffMiddle, ///< "): время не установлено, после установки его часы расходятся с часами компьютера на
                     ///< "
    SetButOffEnd,    ///< "\n"
    RunCancelled, ///< "Прервано кнопкой «Отмена»: до " (the units not reached, " из ", all units, the end
                  ///< follow)
    RunCancelledOf,  ///< " из "
    RunCancelledEnd, ///< " узлов очередь не дошла\n"
    ProgressOf,      ///< " из " (the unit's number before it, the number of units after it)
    PastLastSecond,  ///< the time to send is past the last one a unit can read back: not sent
    PreciseOffset, ///< a precise reading's offset: "Точное измерение: разница ПК − блок " (ms follow)
    PreciseSilent, ///< the same, where the unit stopped answering midway
    PreciseBound,  ///< " мс ± " (the bound follows)
    PreciseReadings, ///< " мс (чтений: " (the count and ")\n" follow)
    PreciseFailed,   ///< "Точное измерение не удалось: " (the reason and "\n" follow)
    SetAgain, ///< "Разница не доказана в пределах " (the tolerance in ms and SetAgainEnd follow)
    SetAgainEnd, ///< " мс: время устанавливается ещё раз в начале секунды\n"
};

/// The text as the program's narrow (Windows-1251) text.
const std::string& unitText(UnitText which);
