// Puts the process into a locale whose decimal separator is a comma, to show that number reading
// does not depend on it. Uses an installed one, or compiles de_DE.UTF-8 into a temporary folder
// with localedef (removed when the process ends). Returns the locale's name, or null when none can
// be had.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_files.h"

inline const char* UseCommaDecimalLocale() {
    static const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"};
    for (const char* name : names)
        if (setlocale(LC_ALL, name)) return name;

    static const ScratchDir scratch("quillon_locale");
    const std::string dir = scratch.path.string();
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) > 1) return nullptr;  // 1 is localedef's "written with warnings"
    setenv("LOCPATH", dir.c_str(), 1);
    return setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
}
