; The Windows installer: caldrissync-<version>-setup.exe, built by
; scripts/windows/build.sh with makensis:
;   makensis -DVERSION=1.3 -DSTAGE=<folder> -DICON=<.ico> -DOUTFILE=<setup.exe> installer.nsi
; STAGE holds what is installed: caldrissync.exe, info\help.html, LICENSE.txt
; and THIRD-PARTY-NOTICES.txt.
;
; Per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\CaldrisSync: the program keeps its data in data\
; beside itself, which must stay writable. An upgrade installs over the same
; folder, so data\ (unit list, settings, run logs) stays and the scheduled
; task keeps starting the program. The uninstaller removes the schedule if it
; starts this copy, the program files, the shortcut and the uninstall entry,
; and, on a page of its own, lets the user keep data\ or remove it (a silent
; uninstall, /S, keeps it). A copy of the program running from the folder
; stops the install before anything is copied (see FindRunningCopy).
; Texts and buttons in Russian, like the program: the installer shows no
; Windows message box (whose buttons Windows labels in its own language),
; only its pages, whose buttons are its own.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "define ${NAME} (makensis -D${NAME}=...)"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE STAGE
!insertmacro REQUIRE ICON
!insertmacro REQUIRE OUTFILE

!define PRODUCT "CaldrisSync"
!define EXE "caldrissync.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CaldrisSync"
!define SHORTCUT "$SMPROGRAMS\CaldrisSync.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\CaldrisSync"
; An upgrade goes where the installed copy lies.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; No question on Cancel: it would be a Windows message box, and before the
; files are copied Cancel changes nothing.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить CaldrisSync"

!insertmacro MUI_PAGE_WELCOME
Page custom RunningCopyShow RunningCopyLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.KeepDataShow un.KeepDataLeave
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка CaldrisSync ${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "© the CaldrisSync developers, лицензия MIT"

!define RUNNING_TITLE "CaldrisSync открыт"
!define RUNNING_SUBTITLE "Программу нужно закрыть, прежде чем устанавливать новую версию."
!define RUNNING_TEXT "CaldrisSync запущен из папки $INSTDIR (открыто окно программы или идёт запуск по расписанию), и его файлы нельзя заменить.$\r$\n$\r$\nЗакройте программу и нажмите «Повторить». «Отмена» прекращает установку: ничего не меняется."
!define STILL_RUNNING_TEXT "CaldrisSync всё ещё запущен из папки $INSTDIR.$\r$\n$\r$\nЗакройте программу (если идёт запуск по расписанию, дождитесь его конца) и нажмите «Повторить». «Отмена» прекращает установку: ничего не меняется."
!define RUNNING_STOP "Установка остановлена: CaldrisSync запущен из папки $INSTDIR. Ничего не изменено. Закройте программу и запустите установку снова."
!define NOT_WRITTEN "Установка остановлена: файл программы $INSTDIR\${EXE} не удалось записать. Закройте программу и запустите установку снова."

Var RunningLabel

; $R0 = 1 when a copy of the program runs from $INSTDIR, 0 when not. A
; running program holds its executable so that it cannot be opened for
; writing: exactly what would keep the files from being replaced. Opening
; an existing file for appending changes nothing in it.
Function FindRunningCopy
  StrCpy $R0 0
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${EXE}" a
    ${If} ${Errors}
      StrCpy $R0 1
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
FunctionEnd

; Shown only while a copy runs: asks to close it, "Повторить" looks again.
Function RunningCopyShow
  Call FindRunningCopy
  ${If} $R0 == 0
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "${RUNNING_TITLE}" "${RUNNING_SUBTITLE}"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 100% "${RUNNING_TEXT}"
  Pop $RunningLabel
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:&Повторить"
  nsDialogs::Show
FunctionEnd

Function RunningCopyLeave
  Call FindRunningCopy
  ${If} $R0 == 1
    ${NSD_SetText} $RunningLabel "${STILL_RUNNING_TEXT}"
    Abort
  ${EndIf}
FunctionEnd

Section "CaldrisSync"
  SetOutPath "$INSTDIR"
  ; A copy started after the question, or during a silent install: the
  ; install stops before any file is replaced (exit code 2).
  Call FindRunningCopy
  ${If} $R0 == 1
    DetailPrint "${RUNNING_STOP}"
    Abort "${RUNNING_STOP}"
  ${EndIf}
  ; A file that cannot be written stops the install without a question
  ; (Windows' Abort/Retry/Ignore): the executable comes first, so nothing
  ; else is replaced and the uninstall entry keeps the old version.
  SetOverwrite try
  ClearErrors
  File "${STAGE}\${EXE}"
  ${If} ${Errors}
    DetailPrint "${NOT_WRITTEN}"
    Abort "${NOT_WRITTEN}"
  ${EndIf}
  SetOverwrite on
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  SetOutPath "$INSTDIR\info"
  File "${STAGE}\info\help.html"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" \
    "Синхронизация часов сетевых блоков"

  ; The entry of "Programs and Features" for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the CaldrisSync developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!define TASK_KEPT "Задача расписания «Set Time» оставлена: не удалось проверить, что она запускает эту копию. Если она больше не нужна, удалите её в Планировщике заданий."
!define KEEP_DATA_TEXT "В папке $INSTDIR\data — список узлов, настройки и журналы CaldrisSync."
!define KEEP_DATA "&Сохранить их: папка остаётся, и новая установка CaldrisSync в эту же папку найдёт их"
!define REMOVE_DATA "&Удалить папку data вместе с программой"

; "1" keeps data\ (the default, and a silent uninstall's), "0" removes it.
Var KeepData
Var KeepButton

Function un.onInit
  StrCpy $KeepData 1
FunctionEnd

; Shown only when data\ holds anything.
Function un.KeepDataShow
  ${IfNot} ${FileExists} "$INSTDIR\data\*.*"
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Данные программы" "Сохранить список узлов, настройки и журналы?"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "${KEEP_DATA_TEXT}"
  Pop $0
  ${NSD_CreateRadioButton} 0 30u 100% 20u "${KEEP_DATA}"
  Pop $KeepButton
  ${NSD_CreateRadioButton} 0 56u 100% 12u "${REMOVE_DATA}"
  Pop $1
  ${If} $KeepData == 1
    ${NSD_Check} $KeepButton
  ${Else}
    ${NSD_Check} $1
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.KeepDataLeave
  ${NSD_GetState} $KeepButton $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $KeepData 1
  ${Else}
    StrCpy $KeepData 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The schedule goes first, while the program is still there to tell whether
  ; the task starts this copy; another copy's task stays.
  ExecWait '"$INSTDIR\${EXE}" --remove-task' $0
  ${If} $0 == 0
    DetailPrint "Задача расписания «Set Time» этой копии удалена (или её не было)."
  ${Else}
    DetailPrint "${TASK_KEPT}"
  ${EndIf}

  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\info\help.html"
  RMDir "$INSTDIR\info"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${If} $KeepData == 0
    RMDir /r "$INSTDIR\data"
    DetailPrint "Папка $INSTDIR\data удалена."
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
