// The open-file dialog: zenity on a worker thread, and the hand-over of the chosen path to the main
// loop.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL_syswm.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "flog.h"
#include "sch.h"
#include "viewer.h"

// Guards g_pendingPdfLoad: OnFileSelected writes it from the dialog's worker thread, so any reader
// on another thread has to hold this lock as well.
std::mutex g_fileLoadMutex;
// Holds the last path chosen; a second choice made before it is taken replaces the first.
std::string g_pendingPdfLoad;

namespace {

// The label zenity shows before the '|' in the filter, as in "Schematic Files | *.[pP][dD][fF]
// ...".
constexpr const char* kDialogFilterName = "Schematic Files";

// GTK's patterns are case-sensitive while the readers accept any case: "pdf" becomes "*.[pP][dD][fF]".
std::string CaseInsensitivePattern(const std::string& ext) {
    std::string pattern = "*.";
    for (char c : ext) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Characters without case, such as digits, are kept as they are: "x3" becomes "*.[xX]3".
        if (lower == upper)
            pattern.push_back(c);
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

// PDFs and every extension schematic import reads.
std::string ZenityFileFilter() {
    // In zenity's filter syntax, a name, then " | ", then patterns separated by spaces.
    std::string filter = std::string(kDialogFilterName) + " | " + CaseInsensitivePattern("pdf");
    for (const std::string& ext : sch::SchematicExtensions()) filter += " " + CaseInsensitivePattern(ext);
    return filter;
}

// Returns the decimal X11 id that --attach takes, or an empty string when there is no window, SDL
// cannot describe it, or it is not on X11; the dialog then opens unattached.
std::string X11WindowId(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the version field to be filled in first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::string();
    return std::to_string(static_cast<unsigned long>(info.info.x11.window));
}

}  // namespace

// Runs on a worker thread and blocks until zenity exits. It reports through OnFileSelected in one
// of three forms: a list holding the path, a list whose first entry is null (cancelled), or a null
// list (error, with the text set by SDL_SetError).
void RunFileDialog(std::string attachTo) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--modal", "--title=Open",
                                     "--file-filter=" + ZenityFileFilter()};
    if (!attachTo.empty()) args.push_back("--attach=" + attachTo);

    int out[2];
    if (pipe(out) != 0) {
        SDL_SetError("cannot start the file dialog");
        OnFileSelected(nullptr, nullptr, 0);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends stdout into the pipe so the parent reads the printed path, and it
        // discards stderr.
        dup2(out[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        // argv points into the strings in args, which stay alive until execvp replaces the
        // process.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Exit code 127 on a failed exec; the parent reports it as zenity not being installed.
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file once the child
    // exits.
    close(out[1]);
    std::string chosen;
    if (pid > 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) chosen.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);

    // The code is -1 when fork failed or the child did not exit normally. zenity exits with 0
    // after a choice and with 1 on cancel.
    const int code = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (code == 0 && !chosen.empty()) {
        const char* list[] = {chosen.c_str(), nullptr};
        OnFileSelected(nullptr, list, 0);
    } else if (code == 1) {
        const char* list[] = {nullptr};
        OnFileSelected(nullptr, list, 0);
    } else {
        SDL_SetError(code == 127 ? "zenity is not installed" : "the file dialog failed (status %d)", code);
        OnFileSelected(nullptr, nullptr, 0);
    }
}

// The window id is read on the calling thread before the worker starts. Detaching lets the frame
// loop keep running while the dialog is open.
void HandleFileOpen() { std::thread(RunFileDialog, X11WindowId(win)).detach(); }

void OnFileSelected(void* /*userdata*/, const char* const* filelist, int /*filter*/) {
    if (!filelist) {
        flog("%s:%d: File dialog error: %s\n", FLOG_HERE, SDL_GetError());
        return;
    }
    if (!filelist[0]) return;
    // Needed because this runs on the dialog's worker thread.
    std::lock_guard<std::mutex> lock(g_fileLoadMutex);
    g_pendingPdfLoad = filelist[0];
}
