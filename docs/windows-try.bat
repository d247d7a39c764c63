@ECHO OFF
REM Tries Parvex12 on the example BBS beside this file, as a BBS would start
REM it for node 1: caller 1, NEWCOMER (level 10, 45 minutes), is upgraded to
REM level 20 with 30 minutes more. The run changes sys\SFUSERS.DAT,
REM sys\HeySysOp.Log and node1\SFDOORS.DAT: unzip again to start afresh.
REM The paths are given in their short form, which has no blanks: the door
REM takes its command line as DOS does, a blank ends a word.
SETLOCAL
CD /D "%~dp0node1"
"%~dp0..\parvex12.exe" 20 30 %~dps0sys %~dps0node1
ECHO.
ECHO Parvex12 ended with exit code %ERRORLEVEL% (0: the caller was upgraded).
PAUSE
