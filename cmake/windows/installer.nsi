; The client's setup program (scripts/windows/make-installer.sh builds and signs it). It installs
; the laid-out package for the current user into the user's own programs folder, without asking for
; administrator rights, and registers the "velmorinvpn" link scheme for the user.
;   /SILENT   installs without any window
;   /START    starts the installed client afterwards
; Exit code 0 when everything was installed. Defines given by the build: OUT_FILE (the setup
; program), FILE_LIST (the generated list of PutFile lines) and VERSION (a.b.c.d).
; The client is x64 only: so is its setup program.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "VelmorinVPN"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\VelmorinVPN"
ShowInstDetails nevershow
BrandingText "VelmorinVPN ${VERSION}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "VelmorinVPN"
VIAddVersionKey "FileDescription" "VelmorinVPN Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "VelmorinVPN"

Page instfiles

Var Start
Var Failed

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

; One file of the package into $OUTDIR. A file in use (the running client that started this
; update, and what it loaded) cannot be replaced but can be renamed: it moves aside as ".old" and
; goes with the next install.
!macro PutFile SOURCE NAME
  Delete "$OUTDIR\${NAME}.old"
  ${If} ${FileExists} "$OUTDIR\${NAME}"
    Rename "$OUTDIR\${NAME}" "$OUTDIR\${NAME}.old"
  ${EndIf}
  ClearErrors
  File "/oname=${NAME}" "${SOURCE}"
  ${If} ${Errors}
    StrCpy $Failed 1
    DetailPrint "Cannot write $OUTDIR\${NAME}"
  ${Else}
    Delete "$OUTDIR\${NAME}.old"
  ${EndIf}
!macroend

Section "VelmorinVPN"
  StrCpy $Failed 0
  SetOverwrite try
  !include "${FILE_LIST}"
  SetOutPath "$INSTDIR"
  ${If} $Failed == 1
    SetErrorLevel 3
    Abort "The client's files could not all be written."
  ${EndIf}

  ; The link scheme: "velmorinvpn://..." opens the client with the link as its first argument.
  WriteRegStr HKCU "Software\Classes\velmorinvpn" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\velmorinvpn\shell\open\command" "" '"$INSTDIR\velmorinvpn.exe" "%1"'
  CreateShortCut "$SMPROGRAMS\VelmorinVPN.lnk" "$INSTDIR\velmorinvpn.exe"
SectionEnd

Function .onInstSuccess
  ${If} $Start == 1
    Exec '"$INSTDIR\velmorinvpn.exe"'
  ${EndIf}
FunctionEnd
