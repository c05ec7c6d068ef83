// The program's entry: the process kind, the single instance, the start of
// the process-wide services in their order, the login and main windows, the
// message loop, and the services taken down again on every way out.
#pragma once

#include <windows.h>

#include <string>

// The argument vector the browser runtime is started with; main() hands it
// over before wWinMain.
void SetProgramArguments(int argc, char** argv);

int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

// Deletes the business client's cookie file left by an earlier run.
void RemoveStoredCookieFile();

// "%d*%d" of a monitor's right and bottom edges, as analytics gets it.
std::string ScreenResolutionText(const RECT& monitor);
