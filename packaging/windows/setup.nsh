; Additions to CPack's installer script (packaging/windows/CMakeLists.txt includes this file).

!include "FileFunc.nsh"
!include "LogicLib.nsh"

; A file that cannot be written (held open by a running program) ends the installation instead
; of being skipped: never "installed" with old files in place.
AllowSkipFiles off

; Before anything is copied: a running console (it holds the mutex of console/RunningMark.cpp)
; keeps kelvra.exe and the Qt DLLs open, so they could not be replaced. Ask to close it; on Cancel,
; and at once in silent mode (/S), end with exit code 2 and nothing changed.
!macro KelvraRefuseWhileRunning
  kelvra_check_running:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "KELVRA-console-running") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "The KELVRA console is running. Close its window, then click Retry.$\n$\nCancel ends the installation and changes nothing." \
        /SD IDCANCEL IDRETRY kelvra_check_running
      DetailPrint "The KELVRA console is running: nothing was installed."
      SetErrorLevel 2
      Abort "The KELVRA console is running: nothing was installed."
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
