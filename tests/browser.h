// Headless Chromium for the tests that look at a page or a picture in a browser.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// Chromium's path when it is on PATH, else "".
std::string chromiumOnPath();

// Runs Chromium, headless, on a file: its profile, home and XDG directories inside dir, with
// the sandbox off when the test runs as root (Chromium refuses it there), and args given
// after the flags common to every run. It dies with the test, as every program run() starts.
Outcome headless(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& file);
