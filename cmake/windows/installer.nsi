; The client's setup program (scripts/windows/make-installer.sh builds and signs it). It installs
; the laid-out package for the current user into the user's own programs folder, without asking for
; administrator rights, registers the "velmorinvpn" link scheme for the user and an entry of the
; user's installed programs, whose uninstaller takes all of that away again.
;   /SILENT   installs without any window
;   /START    starts the installed client afterwards
; Exit code 0 when everything was installed; 3 when a file could not be written, after every file
; was put back as it was, so that the client installed before still starts. Defines given by the
; build: OUT_FILE (the setup program), FILE_LIST (the generated list of PackageFolder and
; PackageFile lines), FOLDER_LIST (RMDir lines of the package's folders, deepest first),
; VERSION (a.b.c.d), SIZE_KB (the package's size) and APP_ICON (the application's icon).
; After a complete install "installed.txt" lists the installed files; files an earlier install listed
; that the package no longer has go then. The uninstaller ("uninstall.exe" in the programs folder)
; removes the package's files and those listed, and keeps the user's settings and data unless
; its "Settings and data" part is chosen (or "/REMOVEDATA" given); "/SILENT" asks nothing.
; The client is x64 only: so is its setup program.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "TextFunc.nsh"
!include "Sections.nsh"

!define PRODUCT "VelmorinVPN"
!define EXECUTABLE "velmorinvpn.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SCHEME_KEY "Software\Classes\velmorinvpn"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${APP_ICON}"
UninstallIcon "${APP_ICON}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
SpaceTexts none
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

Page instfiles
UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

Var Start
Var Failed
Var Folder
Var Added

Function .onInit
  SetShellVarContext current
  StrCpy $Start 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/START" $1
  ${IfNot} ${Errors}
    StrCpy $Start 1
  ${EndIf}
FunctionEnd

; Writing: one file of the package into $OUTDIR. A file in use (the running client that started
; this update, and what it loaded) cannot be replaced but can be renamed: every file there moves
; aside as ".old" first, which goes once all are written, or comes back when one cannot be. After a
; failure nothing more is written. Files the earlier install did not have are listed in $Added
; (UTF-16, so that any folder name is kept).
!macro PackageFolder FOLDER
  ${If} $Failed == 0
    SetOutPath "${FOLDER}"
  ${EndIf}
!macroend
!macro PackageFile SOURCE NAME
  ${If} $Failed == 0
    Delete "$OUTDIR\${NAME}.old"
    ClearErrors
    ${If} ${FileExists} "$OUTDIR\${NAME}"
      Rename "$OUTDIR\${NAME}" "$OUTDIR\${NAME}.old"
    ${Else}
      FileWriteUTF16LE $Added "$OUTDIR\${NAME}$\r$\n"
    ${EndIf}
    ; Asking for the error flag clears it.
    ${IfNot} ${Errors}
      File "/oname=${NAME}" "${SOURCE}"
      ${If} ${Errors}
        StrCpy $Failed 1
      ${EndIf}
    ${Else}
      StrCpy $Failed 1
    ${EndIf}
    ${If} $Failed == 1
      DetailPrint "Cannot write $OUTDIR\${NAME}"
    ${EndIf}
  ${EndIf}
!macroend
Section "${PRODUCT}"
  StrCpy $Failed 0
  InitPluginsDir
  FileOpen $Added "$PLUGINSDIR\added.txt" w
  SetOverwrite try
  !include "${FILE_LIST}"
  FileClose $Added
  SetOutPath "$INSTDIR"
  ${If} $Failed == 1
    Call RollBack
    SetErrorLevel 3
    Abort "The client's files could not all be written; the installed client was kept."
  ${EndIf}
  Call DropOldFiles
  Call ListInstalled

  ; The link scheme: "velmorinvpn://..." opens the client with the link as its first argument.
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\${EXECUTABLE}" "%1"'
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXECUTABLE}" "" "$INSTDIR\${EXECUTABLE}" 0

  ; The entry of the user's installed programs.
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXECUTABLE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /SILENT'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Putting back: the moved files return, the files this install added go.
!macroundef PackageFolder
!macroundef PackageFile
!macro PackageFolder FOLDER
  StrCpy $Folder "${FOLDER}"
!macroend
!macro PackageFile SOURCE NAME
  ${If} ${FileExists} "$Folder\${NAME}.old"
    Delete "$Folder\${NAME}"
    Rename "$Folder\${NAME}.old" "$Folder\${NAME}"
  ${EndIf}
!macroend
Function RollBack
  !include "${FILE_LIST}"
  ClearErrors
  FileOpen $0 "$PLUGINSDIR\added.txt" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $0 $1
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $1 $1
      Delete $1
    ${Loop}
    FileClose $0
  ${EndIf}
FunctionEnd

; After a complete install: the moved files go (those still in use stay until the next install).
!macroundef PackageFile
!macro PackageFile SOURCE NAME
  Delete "$Folder\${NAME}.old"
!macroend
Function DropOldFiles
  !include "${FILE_LIST}"
FunctionEnd

; The list of what is installed, "installed.txt" (UTF-16, one path a line): after a complete
; install, the files an earlier install listed that this package no longer has go, with their
; folders once empty; the list then names this package's files and whatever of those could not go
; (in use), so that the next install or the uninstaller takes them.
!define INSTALLED_LIST "$INSTDIR\installed.txt"
Var Listed
Var InPackage
!macroundef PackageFile
!macro PackageFile SOURCE NAME
  ${If} $Listed == "$Folder\${NAME}"
    StrCpy $InPackage 1
  ${EndIf}
!macroend
Function IsInPackage  ; $Listed: a path; sets $InPackage
  StrCpy $InPackage 0
  !include "${FILE_LIST}"
FunctionEnd
; $Listed: a path; removes it and its folders once empty, up to $INSTDIR.
!macro RemoveListed
  Delete "$Listed.old"
  Delete "$Listed"
  StrLen $R0 "$INSTDIR"
  StrCpy $R1 "$Listed"
  ${Do}
    ${GetParent} "$R1" $R1
    StrLen $R2 "$R1"
    ${If} $R2 <= $R0
      ${Break}
    ${EndIf}
    RMDir "$R1"
  ${Loop}
!macroend
Function RemoveListed
  !insertmacro RemoveListed
FunctionEnd
Function un.RemoveListed
  !insertmacro RemoveListed
FunctionEnd
!macroundef PackageFile
!macro PackageFile SOURCE NAME
  FileWriteUTF16LE $R3 "$Folder\${NAME}$\r$\n"
!macroend
Function ListInstalled
  FileOpen $R3 "${INSTALLED_LIST}.new" w
  ClearErrors
  FileOpen $R4 "${INSTALLED_LIST}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $R4 $Listed
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $Listed $Listed
      ${If} $Listed != ""
        Call IsInPackage
        ${If} $InPackage == 0
          Call RemoveListed
          ${If} ${FileExists} "$Listed"
            FileWriteUTF16LE $R3 "$Listed$\r$\n"
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${Loop}
    FileClose $R4
  ${EndIf}
  !include "${FILE_LIST}"
  FileClose $R3
  Delete "${INSTALLED_LIST}"
  Rename "${INSTALLED_LIST}.new" "${INSTALLED_LIST}"
FunctionEnd

Function .onInstSuccess
  ${If} $Start == 1
    Exec '"$INSTDIR\${EXECUTABLE}"'
  ${EndIf}
FunctionEnd

; The uninstaller: the package's files (and any left ".old"), its folders once empty, the link,
; the entry, and launch at login and the link scheme where they name this installation.
!macroundef PackageFile
!macro PackageFile SOURCE NAME
  Delete "$Folder\${NAME}"
  Delete "$Folder\${NAME}.old"
!macroend
Section "-un.${PRODUCT}"
  ; A running client holds its program file: nothing is removed then.
  Delete "$INSTDIR\${EXECUTABLE}"
  ${If} ${FileExists} "$INSTDIR\${EXECUTABLE}"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Quit ${PRODUCT} before uninstalling it." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !include "${FILE_LIST}"
  !include "${FOLDER_LIST}"
  ClearErrors
  FileOpen $R4 "${INSTALLED_LIST}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileReadUTF16LE $R4 $Listed
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $Listed $Listed
      ${If} $Listed != ""
        Call un.RemoveListed
      ${EndIf}
    ${Loop}
    FileClose $R4
  ${EndIf}
  Delete "${INSTALLED_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${If} $0 == '"$INSTDIR\${EXECUTABLE}"'
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ${EndIf}
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\${EXECUTABLE}" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The user's settings, sign-in and logs: the application data of the roaming and the local
; profile (Qt's organisation and application folders) and the client's temporary folder.
Section /o "un.Settings and data" SectionData
  RMDir /r "$APPDATA\${PRODUCT}\${PRODUCT}"
  RMDir "$APPDATA\${PRODUCT}"
  RMDir /r "$LOCALAPPDATA\${PRODUCT}\${PRODUCT}"
  RMDir "$LOCALAPPDATA\${PRODUCT}"
  RMDir /r "$TEMP\velmorinvpn"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SILENT" $1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionData}
  ${EndIf}
FunctionEnd
