@echo off
rem Installs ZornLink into Keil uVision (C:\Keil_v5 unless named: install.cmd --keil-dir D:\Keil).
"%~dp0zorn.exe" keil install %*
if errorlevel 1 echo Installation failed, see the message above.
pause
