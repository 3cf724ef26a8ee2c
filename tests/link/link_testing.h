// Helpers of the companion-link tests: files, a small hand-written text PDF, running the viewer binary
// in a directory, and the companion's side of the exchange files. Depends on nothing of the project.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace link_testing {

namespace fs = std::filesystem;

struct PdfText {
    int page;
    int x, y;  // baseline start, PDF points
    std::string text;  // plain ASCII without parentheses or backslashes
};

// Writes a PDF 1.4 file of pageCount Letter pages with the texts in 12-point Helvetica.
inline void WriteTextPdf(const fs::path& path, int pageCount, const std::vector<PdfText>& texts) {
    // Objects: 1 catalog, 2 pages, 3 font, then per page a page object and its content stream.
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pageCount; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < pageCount; ++i) {
        std::string content;
        for (const PdfText& t : texts)
            if (t.page == i)
                content += "BT /F1 12 Tf " + std::to_string(t.x) + " " + std::to_string(t.y) + " Td (" + t.text +
                           ") Tj ET\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                          ">> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Hex text of a query, as the companion encodes compound-search fields.
inline std::string Hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

// Starts argv[0] with the arguments in dir; extraEnv entries ("NAME=value", or "NAME" to unset)
// change the inherited environment. Returns the child's process id.
inline pid_t Start(const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& extraEnv = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : extraEnv) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // Keep the test's output readable: the viewer and X helpers print nothing we need.
    if (FILE* null = fopen("/dev/null", "w")) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for the child up to timeout; its exit status, or -1 when it had to be killed or died by a signal.
inline int Wait(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until pred() holds or the timeout passes; the last value of pred().
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The companion's send: write the staging file, rename it over the request file.
inline void Send(const fs::path& prefix, const std::string& request) {
    fs::path staging = fs::path(prefix).replace_extension("tddo");
    std::ofstream(staging, std::ios::binary) << request;
    fs::rename(staging, fs::path(prefix).replace_extension("ddo"));
}

}  // namespace link_testing
