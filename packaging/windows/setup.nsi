; The Windows setup program: Quorvale_<version>_x64-setup.exe. Built by packaging/windows/make-setup,
; which names the version, the folder of the files to install and the output file:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.5.7 -DFILES=<folder> -DOUTFILE=<file> -DICON=<icon.ico> setup.nsi
;
; Installs for the current user without elevation into the user's local programs folder
; (%LOCALAPPDATA%\Programs\Quorvale), with a Start-menu shortcut carrying the client's application id
; and an entry in the user's list of installed programs. Installs over an older version in place;
; a setup older than the installed version says so and stops (exit code 2). A running client of the
; install folder is closed first (asked, unless silent); one that does not close stops setup (exit code 3). The uninstaller keeps the
; user's data (the web view's profile in %LOCALAPPDATA%\app.quorvale.desktop) unless asked to remove
; it: on its components page, or with /REMOVEPROFILE. Both run silently with /S.

!ifndef VERSION | FILES | OUTFILE | ICON
  !error "VERSION, FILES, OUTFILE and ICON must be defined (packaging/windows/make-setup)"
!endif
!define PRODUCT "Quorvale"
!define PUBLISHER "Quorvale"
!define APP_ID "app.quorvale.desktop"
!define EXE "quorvale_desktop.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Where Microsoft documents the WebView2 Runtime's registration: a non-empty "pv" other than 0.0.0.0
; under this client key, per machine (64-bit Windows) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
Name "${PRODUCT}"
OutFile "${OUTFILE}"
; An earlier installation's folder comes first: an upgrade lands where the user put the client.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a user interface language not among these.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Russian"
!include "${__FILEDIR__}\texts.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Function .onInit
  SetShellVarContext current
  ; No downgrade: an older setup would leave a profile written by a newer client to an older one.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      MessageBox MB_OK|MB_ICONSTOP "$(newer_installed)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  Call CloseRunningClient
  Call HasWebView2Runtime
  Pop $0
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(runtime_missing)" /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${EndIf}
FunctionEnd

; Pushes the process id of a running client of the install folder ($INSTDIR\${EXE}), else 0.
; Windows keeps a running program's file, so an install over it would fail halfway.
Function FindRunningClient
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $5 0
  ; TH32CS_SNAPPROCESS; PROCESSENTRY32W is 568 bytes: its process id at offset 8, its file name
  ; (260 UTF-16 units) at offset 44.
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'
  ${If} $0 P<> -1
    System::Alloc 568
    Pop $1
    System::Call '*$1(i 568)'
    System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
    ${DoWhile} $2 <> 0
      System::Call '*$1(i, i, i .r3, i, l, i, i, i, i, i, &w260 .r4)'
      ${If} $4 == "${EXE}"
        ; PROCESS_QUERY_LIMITED_INFORMATION: its full path, compared without regard to case.
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r3) p .r2'
        ${If} $2 P<> 0
          System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r4, *i ${NSIS_MAX_STRLEN})'
          System::Call 'kernel32::CloseHandle(p r2)'
          ${If} $4 == "$INSTDIR\${EXE}"
            StrCpy $5 $3
            ${Break}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
    ${Loop}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; A client of the install folder that is running is asked to close, as the user closes it: every
; top-level window of its process gets WM_CLOSE (closing the service window ends the client). Asked
; first when setup has a window; silently (/S) it is closed without asking. A client still running
; 15 seconds later stops setup before it changes anything (exit code 3).
Function CloseRunningClient
  Call FindRunningClient
  Pop $0
  ${If} $0 = 0
    Return
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(client_running)" /SD IDOK IDOK close
  SetErrorLevel 1
  Quit
  close:
  ${Do}
    ; SYNCHRONIZE: the process's end can be waited for. Asked again every half second, so that a
    ; window it opens meanwhile is asked too.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r0) p .r1'
    ${For} $4 1 30
      StrCpy $2 0
      ${Do}
        System::Call 'user32::FindWindowExW(p 0, p r2, p 0, p 0) p .r2'
        ${If} $2 P= 0
          ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p r2, *i .r3)'
        ${If} $3 = $0
          System::Call 'user32::PostMessageW(p r2, i 0x0010, p 0, p 0)' ; WM_CLOSE
        ${EndIf}
      ${Loop}
      ${If} $1 P= 0
        Sleep 500
      ${Else}
        System::Call 'kernel32::WaitForSingleObject(p r1, i 500) i .r3'
        ${If} $3 = 0
          ${Break}
        ${EndIf}
      ${EndIf}
    ${Next}
    ${If} $1 P<> 0
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    StrCpy $3 $0
    Call FindRunningClient
    Pop $0
    ${If} $0 = 0
      ; Windows lets go of the program's file a moment after its process ends.
      Sleep 500
      Return
    ${EndIf}
    ${If} $0 = $3
      MessageBox MB_OK|MB_ICONSTOP "$(client_still_running)" /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd

; Pushes 1 when the WebView2 Runtime is registered per machine or for this user, else 0.
Function HasWebView2Runtime
  Push $0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $0 0
  ${Else}
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

; Gives the shortcut at $0 the client's application id (System.AppUserModel.ID in its property
; store), so that Windows groups the client's windows and notifications under it. Through COM:
; IShellLinkW loaded by IPersistFile (vtable: 5 Load, 6 Save), IPropertyStore (6 SetValue, 7 Commit).
Function SetShortcutAppId
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  ; CLSID_ShellLink, IID_IShellLinkW; 1 = CLSCTX_INPROC_SERVER.
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r2'
  ${If} $2 = 0
    System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r3) i .r2' ; IPersistFile
    ${If} $2 = 0
      System::Call '$3->5(w "$0", i 2) i .r2' ; Load, STGM_READWRITE
      ${If} $2 = 0
        System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r4) i .r2' ; IPropertyStore
        ${If} $2 = 0
          ; PROPERTYKEY PKEY_AppUserModel_ID: {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5.
          System::Call '*(i 0x9F4C2855, &i2 0x9F79, &i2 0x4B39, i 0xD4E1D0A8, i 0xF3D5E12D, i 5) p .r5'
          ; PROPVARIANT of type VT_LPWSTR (31): the string's address at offset 8, 24 bytes in all.
          System::Call '*(&w64 "${APP_ID}") p .r6'
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r6, p 0) p .r7'
          System::Call '$4->6(p r5, p r7) i .r2' ; SetValue
          ${If} $2 = 0
            System::Call '$4->7() i .r2' ; Commit
          ${EndIf}
          ${If} $2 = 0
            System::Call '$3->6(p 0, i 1) i .r2' ; Save to the loaded file
          ${EndIf}
          System::Free $7
          System::Free $6
          System::Free $5
          System::Call '$4->2()'
        ${EndIf}
      ${EndIf}
      System::Call '$3->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  DetailPrint "Application id on the shortcut: 0x$2"
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Section "-${PRODUCT}"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${FILES}/${EXE}"
  File "${FILES}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  StrCpy $0 "$SMPROGRAMS\${PRODUCT}.lnk"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "-un.${PRODUCT}"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(remove_profile)" section_profile
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEPROFILE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${section_profile} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
