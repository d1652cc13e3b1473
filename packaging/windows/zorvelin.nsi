; The setup program of Ardvik Zorvelin for Windows (NSIS 3). scripts/package-windows builds it:
;   makensis -DVERSION=1.0.0 -DSTAGE=<the installed program's folder> -DOUTFILE=<setup.exe>
;            -DFILES=<the list of installed files> -DICON=<icon> -DSIZE_KB=<size> zorvelin.nsi
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Zorvelin, with a Start menu entry and an uninstaller. A folder the
; rider chooses that already holds other things gets a Zorvelin folder inside it, so the
; uninstaller, which removes only what the setup program installed (the list FILES, kept in
; the install folder), never touches the rider's own files. Setup and uninstaller end the
; program running from the install folder, and no other copy of it. The uninstaller removes
; the program, its Start menu entry and its start-at-login value (when that starts this
; program), and keeps the rider's state file (%APPDATA%\zorvelin\config.json). /S installs or
; uninstalls silently.
Unicode true
; A 64-bit setup program for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!define PRODUCT "Ardvik Zorvelin"
!define EXE "zorvelin.exe"
!define UNINSTALLER "uninstall.exe"
!define FILES_NAME "installed-files.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvelin"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zorvelin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.1"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Ardvik"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}.1"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Ardvik"

!include "LogicLib.nsh"
!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The functions both the setup program and its uninstaller call (the uninstaller's carry the
; prefix "un.", as NSIS requires).
!macro SharedFunctions UN

; Ends the program running from the install folder before its files are replaced or removed,
; and no other copy (a portable one run from elsewhere goes on). It is asked first: a start
; of the installed program with --quit hands the request to the running copy, which saves
; its state and quits when it runs from that same file. Whatever still runs from the folder
; after five seconds (an older program that knows no --quit, or one that hangs) is ended.
Function ${UN}EndInstalledProgram
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    Return
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    DetailPrint "Asking ${PRODUCT} to quit"
    ExecWait '"$INSTDIR\${EXE}" --quit'
  ${EndIf}
  System::Call 'kernel32::GetTickCount() i .R8'
  ${Do}
    Push 0
    Call ${UN}ProgramsInInstallFolder
    Pop $0
    ${If} $0 = 0
      Return
    ${EndIf}
    System::Call 'kernel32::GetTickCount() i .R9'
    IntOp $R9 $R9 - $R8
    ${If} $R9 >= 5000
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  DetailPrint "Ending ${PRODUCT}"
  Push 1
  Call ${UN}ProgramsInInstallFolder
  Pop $0
FunctionEnd

; Counts the processes that run a program file inside the install folder, other than this
; setup program and the uninstaller's first stage (which hands over to a copy of itself
; outside the folder and ends). With 1 on the stack it also ends them and waits for their end;
; with 0 it only counts. Leaves the count on the stack.
Function ${UN}ProgramsInInstallFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $9 0

  Push "$INSTDIR"
  Call ${UN}LongPath
  Pop $8
  StrCpy $8 "$8\"
  StrLen $7 $8
  System::Call 'kernel32::GetCurrentProcessId() i .r6'

  ; TH32CS_SNAPPROCESS; a PROCESSENTRY32W is 568 bytes, its process ID the third DWORD.
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
  ${If} $1 P<> -1
    System::Alloc 568
    Pop $2
    System::Call '*$2(i 568)'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 <> 0
      System::Call '*$2(i, i, i .r3)'
      ${If} $3 <> $6
        ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r3) p .r4'
        ${If} $4 P<> 0
          StrCpy $5 ""
          System::Call 'kernel32::QueryFullProcessImageNameW(p r4, i 0, w .r5, *i ${NSIS_MAX_STRLEN})'
          Push $5
          Call ${UN}LongPath
          Pop $5
          StrCpy $3 $5 $7
          ${If} $3 == $8
          ${AndIf} $5 != "$8${UNINSTALLER}"
            IntOp $9 $9 + 1
            ${If} $0 = 1
              System::Call 'kernel32::TerminateProcess(p r4, i 1)'
              System::Call 'kernel32::WaitForSingleObject(p r4, i 5000)'
            ${EndIf}
          ${EndIf}
          System::Call 'kernel32::CloseHandle(p r4)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}

  StrCpy $0 $9
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The path on the stack in its long form (no 8.3 short names), so two spellings of one folder
; compare equal; unchanged when it cannot be had.
Function ${UN}LongPath
  Exch $0
  Push $1
  Push $2
  System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
  ${If} $2 > 0
  ${AndIf} $2 < ${NSIS_MAX_STRLEN}
    StrCpy $0 $1
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes what the list of installed files names, then the list: the files, then the folders
; (deepest first, each only when it is empty, so nothing of the rider's put there goes). The
; list lives in a folder the rider can write to, so an entry that could name anything outside
; the install folder is skipped.
Function ${UN}RemoveInstalledFiles
  Push $0
  Push $1
  Push $2
  ClearErrors
  FileOpen $0 "$INSTDIR\${FILES_NAME}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $0 $1
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      Push $1
      Call ${UN}SafeEntry
      Pop $1
      ${If} $1 == ""
        ${Continue}
      ${EndIf}
      StrCpy $2 $1 "" -1
      ${If} $2 == "\"
        StrCpy $1 $1 -1
        RMDir "$INSTDIR\$1"
      ${Else}
        Delete "$INSTDIR\$1"
      ${EndIf}
    ${Loop}
    FileClose $0
    Delete "$INSTDIR\${FILES_NAME}"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The line on the stack without its line end when it is a path inside the install folder as
; the list writes them (relative, backslashes, a folder ending in one), else empty: absolute
; paths, drive and stream colons, forward slashes, wildcards and two dots in a row (a parent
; folder, however Windows trims the dots and spaces around it) are refused.
Function ${UN}SafeEntry
  Exch $0
  Push $1
  Push $2
  ${Do}
    StrCpy $1 $0 1 -1
    ${If} $1 == "$\r"
    ${OrIf} $1 == "$\n"
      StrCpy $0 $0 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $1 $0 1
  ${If} $1 == "\"
    StrCpy $0 ""
  ${EndIf}
  StrCpy $2 $0
  ${Do}
    StrCpy $1 $2 1
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    ${If} $1 == ":"
    ${OrIf} $1 == "/"
    ${OrIf} $1 == "*"
    ${OrIf} $1 == "?"
      StrCpy $0 ""
      ${Break}
    ${EndIf}
    StrCpy $1 $2 2
    ${If} $1 == ".."
      StrCpy $0 ""
      ${Break}
    ${EndIf}
    StrCpy $2 $2 "" 1
  ${Loop}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

!macroend
!insertmacro SharedFunctions ""
!insertmacro SharedFunctions "un."

; A folder that exists and holds something is the rider's unless a Zorvelin folder (one this
; setup program filled: it holds the list of installed files, or, from a version that kept
; none, the program and its uninstaller). The program goes into a Zorvelin folder inside a
; folder of the rider's, and so on down while that one is the rider's too.
Function ChooseInstallFolder
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
      Return
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${FILES_NAME}"
      Return
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${EXE}"
    ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      Return
    ${EndIf}
    Call IsInstallFolderEmpty
    Pop $0
    ${If} $0 = 1
      Return
    ${EndIf}
    StrCpy $INSTDIR "$INSTDIR\Zorvelin"
  ${Loop}
FunctionEnd

; 1 on the stack when $INSTDIR holds nothing, else 0.
Function IsInstallFolderEmpty
  Push $0
  Push $1
  Push $2
  StrCpy $2 1
  FindFirst $0 $1 "$INSTDIR\*.*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      StrCpy $2 0
      ${Break}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Install"
  ; Here rather than on the folder page, so that silent installs (/S /D=...) get it too.
  Call ChooseInstallFolder
  Call EndInstalledProgram
  ; An upgrade: what the previous version installed goes first, so none of it stays behind.
  Call RemoveInstalledFiles
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  File "/oname=${FILES_NAME}" "${FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Ardvik"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Call un.EndInstalledProgram
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Start at login when it starts this program (a portable copy may have put its own there).
  ReadRegStr $0 HKCU "${RUN_KEY}" "Zorvelin"
  StrLen $1 '"$INSTDIR\${EXE}"'
  StrCpy $0 $0 $1
  ${If} $0 == '"$INSTDIR\${EXE}"'
    DeleteRegValue HKCU "${RUN_KEY}" "Zorvelin"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only what the setup program put there, and the folder only when that leaves it empty; the
  ; rider's state file lives elsewhere.
  Call un.RemoveInstalledFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
