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
; and asks whether to keep data\ (a silent uninstall, /S, keeps it).
; Texts and buttons in Russian, like the program.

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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить CaldrisSync"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка CaldrisSync ${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "© the CaldrisSync developers, лицензия MIT"

Section "CaldrisSync"
  SetOutPath "$INSTDIR"
  ; A running copy holds its executable open: NSIS then asks to close it and
  ; try again (a silent install stops with an error instead).
  File "${STAGE}\${EXE}"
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
!define KEEP_DATA_QUESTION "Сохранить список узлов, настройки и журналы (папка $INSTDIR\data)?$\r$\n$\r$\n«Да» — папка остаётся, и новая установка CaldrisSync в эту же папку найдёт их.$\r$\n«Нет» — папка удаляется вместе с программой."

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

  ${If} ${FileExists} "$INSTDIR\data\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON1 "${KEEP_DATA_QUESTION}" /SD IDYES IDYES keep
    RMDir /r "$INSTDIR\data"
    keep:
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
