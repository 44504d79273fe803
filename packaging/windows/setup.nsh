; Additions to CPack's installer script (packaging/windows/CMakeLists.txt includes this file).
; UTF-8 without a byte-order mark, included with /CHARSET=UTF8 for the Polish messages.

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

; A file that cannot be written (held open by a running program) ends the installation instead
; of being skipped: never "installed" with old files in place.
AllowSkipFiles off

; Our own messages, in the installer's two languages (English, the default, and Polish);
; inserted after the languages are loaded.
!macro KelvraMessages
  LangString KelvraRunningInstall ${LANG_ENGLISH} \
    "The KELVRA console is running. Close its window, then click Retry.$\n$\nCancel ends the installation and changes nothing."
  LangString KelvraRunningInstall ${LANG_POLISH} \
    "Konsola KELVRA jest uruchomiona. Zamknij jej okno i kliknij Ponów.$\n$\nAnuluj kończy instalację i niczego nie zmienia."
  LangString KelvraNotInstalled ${LANG_ENGLISH} "The KELVRA console is running: nothing was installed."
  LangString KelvraNotInstalled ${LANG_POLISH} "Konsola KELVRA jest uruchomiona: niczego nie zainstalowano."
  LangString KelvraRunningUninstall ${LANG_ENGLISH} \
    "The KELVRA console is running. Close its window, then click Retry.$\n$\nCancel ends the uninstallation and removes nothing."
  LangString KelvraRunningUninstall ${LANG_POLISH} \
    "Konsola KELVRA jest uruchomiona. Zamknij jej okno i kliknij Ponów.$\n$\nAnuluj kończy odinstalowanie i niczego nie usuwa."
  LangString KelvraNotUninstalled ${LANG_ENGLISH} "The KELVRA console is running: nothing was removed."
  LangString KelvraNotUninstalled ${LANG_POLISH} "Konsola KELVRA jest uruchomiona: niczego nie usunięto."
  LangString KelvraDesktopShortcut ${LANG_ENGLISH} "Desktop shortcut"
  LangString KelvraDesktopShortcut ${LANG_POLISH} "Skrót na pulpicie"
!macroend

; A running console (it holds the mutex of console/RunningMark.cpp) keeps kelvra.exe and the Qt
; DLLs open, so they could be neither replaced nor removed. Ask to close it; on Cancel, and at
; once in silent mode (/S), end with exit code 2 and nothing changed. QUESTION and DONE name the
; messages: the installer's before anything is copied, the uninstaller's before anything is
; removed.
!macro KelvraRefuseWhileRunning QUESTION DONE
  kelvra_check_running:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "KELVRA-console-running") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${QUESTION})" /SD IDCANCEL IDRETRY kelvra_check_running
      DetailPrint "$(${DONE})"
      SetErrorLevel 2
      Abort "$(${DONE})"
    ${EndIf}
!macroend

; What Windows' list of installed programs shows beside the name: the folder and the size in KiB.
!macro KelvraDescribeInstallation
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KELVRA_REGISTRY_KEY}" \
    "InstallLocation" "$INSTDIR"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KELVRA_REGISTRY_KEY}" \
    "EstimatedSize" $0
!macroend

; The desktop shortcut: a choice on the components page, off unless ticked there or asked for
; on the command line (/DESKTOP, for a silent install). After the files, so that an installation
; that ends over a running console leaves no shortcut. The uninstaller removes it.
!macro KelvraDesktopSection
  Section /o "$(KelvraDesktopShortcut)" KelvraDesktop
    CreateShortCut "$DESKTOP\KELVRA.lnk" "$INSTDIR\kelvra.exe"
  SectionEnd
!macroend

!macro KelvraDesktopOption
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${KelvraDesktop}
  ${EndIf}
!macroend
