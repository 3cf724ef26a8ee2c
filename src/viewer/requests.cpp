// Request interpreter of the companion link: the per-frame poll, the keyword table and the decoders
// of request arguments. It writes the settings below and calls back into the viewer.
#include "ddi.h"
#include "flog.h"
#include "viewer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// --- Settings written by requests, with their defaults -----------------------------------------

namespace {

// Also what an unreadable value of the setting's request gives.
constexpr double kDefaultZoomRate = 0.15;
constexpr double kDefaultFontSize = 20.0;
constexpr double kDefaultSearchRadius = 50.0;

}  // namespace

float g_zoomRate = static_cast<float>(kDefaultZoomRate);
float g_fontSize = static_cast<float>(kDefaultFontSize);
int g_theme = 1;
ImU32 g_highlightColour = IM_COL32(255, 100, 0, 160);
float g_searchRadius = static_cast<float>(kDefaultSearchRadius);
char g_searchBuffer[256] = "";
char g_searchBuffer2[256] = "";
char g_searchBuffer3[256] = "";
char g_searchBufferPrevious[256] = "";
bool triggerSearch = false;
std::string headless_data;
bool detached = false;
int ddi_newW = 0, ddi_newH = 0, ddi_newX = 0, ddi_newY = 0;
bool ddi_deferred_window_sizepos_change = false;

namespace {

// White space as the classic locale has it, whatever the process locale says.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a base-16 number from [p, end) as strtoul does: leading white space, a sign and a 0x
// prefix are accepted and reading stops at the first non-digit; a value too large saturates.
// False when no digit was read.
bool ReadHex(const char* p, const char* end, uint64_t& value) {
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    bool any = false;
    bool overflow = false;
    value = 0;
    for (; p < end && HexDigit(*p) >= 0; ++p) {
        any = true;
        if (value > (UINT64_MAX >> 4)) overflow = true;
        value = (value << 4) | static_cast<uint64_t>(HexDigit(*p));
    }
    if (overflow) value = UINT64_MAX;
    else if (negative) value = 0 - value;
    return any;
}

// Reads a decimal integer from [p, end): leading white space and a sign, then digits. Advances p
// past what was read. False when no digit was read or the value does not fit an int.
bool ReadInt(const char*& p, const char* end, int& value) {
    const char* q = p;
    while (q < end && IsSpace(*q)) ++q;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    const char* digits = q;
    long long magnitude = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
        magnitude = magnitude * 10 + (*q - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (q == digits) return false;
    long long v = negative ? -magnitude : magnitude;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    p = q;
    return true;
}

// Reads up to count integers from the text after a keyword, ending at its first line feed.
// Returns how many were read before the first that could not be.
int ReadInts(const char* arg, int* out[], int count) {
    const char* end = strchr(arg, '\n');
    if (!end) end = arg + strlen(arg);
    int read = 0;
    while (read < count && ReadInt(arg, end, *out[read])) ++read;
    return read;
}

// A request setting read as a number and stored as a float: unreadable or non-finite gives def.
float ReadSetting(const char* arg, double def) {
    float value = static_cast<float>(ParseDDIDouble(arg, def));
    return std::isfinite(value) ? value : static_cast<float>(def);
}

// Copies text into a 256-byte query buffer: cut to 255 bytes, ending at its first zero byte.
void CopyQuery(char (&dst)[256], const std::string& text) {
    size_t n = strnlen(text.c_str(), sizeof dst - 1);
    memcpy(dst, text.c_str(), n);
    dst[n] = 0;
}

// --- One handler per keyword; arg points right after the keyword's first occurrence ---------------

void ZoomRate(char*, char* arg) {
    flog("%s:%d: Zoom rate detected\n", FLOG_HERE);
    g_zoomRate = std::clamp(ReadSetting(arg, kDefaultZoomRate), 0.01f, 0.5f);
    flog("%s:%d: Zoom rate set to %0.3f\n", FLOG_HERE, g_zoomRate);
}

void Keymap(char*, char* arg) {
    flog("%s:%d: Received remote keymap sync via DDI\n", FLOG_HERE);
    DecodeKeymapFromDDI(arg);
}

void Quit(char*, char*) { running = false; }

void GoToPage(char*, char* arg) {
    int page = 0;
    const char* p = arg;
    if (ReadInt(p, arg + strlen(arg), page) && page > 0) LoadPage(page - 1);
}

void SearchNext(char*, char*) { ExecuteIntent(NextHit); }
void SearchPageNext(char*, char*) { ExecuteIntent(NextHitPage); }
void SearchPrev(char*, char*) { ExecuteIntent(PrevHit); }
void SearchPagePrev(char*, char*) { ExecuteIntent(PrevHitPage); }

void Headless(char* request, char*) { headless_data = request; }

void SetWindowSize(char*, char* arg) {
    int w = 0, h = 0;
    int* out[] = {&w, &h};
    // Without both sizes, or before the window exists, there is nothing sensible to apply.
    if (ReadInts(arg, out, 2) == 2 && w > 0 && h > 0 && win && ren) ResizeProgramWindow(w, h, win, ren);
}

void SetWindowSizePos(char*, char* arg) {
    int* out[] = {&ddi_newW, &ddi_newH, &ddi_newX, &ddi_newY};
    ReadInts(arg, out, 4);
    ddi_deferred_window_sizepos_change = true;
}

void GetWindowSizePos(char*, char*) {
    // Before the window exists there is no geometry to report.
    if (detached || !win) return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(win, &x, &y);
    SDL_GetWindowSize(win, &w, &h);
    char reply[1024];
    snprintf(reply, sizeof reply, "!pdfwininfo=%d %d %d %d\r\n", x, y, w, h);
    flog("%s:%d: Dispatching '%s'\r\n", FLOG_HERE, reply);
    DDI_dispatch(&ddi, reply);
}

void Detached(char*, char*) { detached = true; }

void HighlightColour(char*, char* arg) {
    const char* p = arg;
    while (*p && IsSpace(*p)) ++p;
    const char* start = p;
    while (*p && !IsSpace(*p) && p - start < 8) ++p;
    bool ok = true;
    ImU32 colour = HexToImU32(std::string(start, p), &ok);
    if (ok) g_highlightColour = colour;  // a token without any hex digit keeps the colour
    flog("%s:%d: DDI Sync: Highlight color updated\n", FLOG_HERE);
}

void PdfCapture(char*, char*) { flog("%s:%d: PDF Capture mode selected\n", FLOG_HERE); }

void NotFoundRespond(char*, char*) { flog("%s:%d: Alert via DDI if search not found\n", FLOG_HERE); }

void FontSize(char*, char* arg) {
    flog("%s:%d: Font size detected\n", FLOG_HERE);
    g_fontSize = ReadSetting(arg, kDefaultFontSize);
    flog("%s:%d: Font size set to %0.1f\n", FLOG_HERE, g_fontSize);
}

void ThemeMode(char*, char* arg) {
    flog("%s:%d: Processing theme mode\n", FLOG_HERE);
    g_theme = strncmp(arg, "light", 5) == 0 ? 1 : 0;  // stops at the end of the request
    flog("%s:%d: Theme set to %d\n", FLOG_HERE, g_theme);
}

void CompoundSearchRadius(char*, char* arg) {
    flog("%s:%d: Compound search radius detected\n", FLOG_HERE);
    g_searchRadius = ReadSetting(arg, kDefaultSearchRadius);
    flog("%s:%d: Radius set to %0.1f\n", FLOG_HERE, g_searchRadius);
}

void CompoundSearch(char*, char* arg) {
    flog("%s:%d: Compound search detected\n", FLOG_HERE);
    std::string q1, q2, q3;
    ParseCompoundDDI(arg, q1, q2, q3);
    CopyQuery(g_searchBuffer, q1);
    CopyQuery(g_searchBuffer2, q2);
    CopyQuery(g_searchBuffer3, q3);
    triggerSearch = true;
    flog("%s:%d: Compound search fields '%s' '%s' '%s'\n", FLOG_HERE, g_searchBuffer, g_searchBuffer2,
         g_searchBuffer3);
}

void TextSearch(char*, char* arg) {
    flog("%s:%d: Search detected\n", FLOG_HERE);
    // The query is cut once; the cut text is what is compared, remembered and searched.
    std::string query(arg, strnlen(arg, sizeof g_searchBuffer - 1));
    CopyQuery(g_searchBuffer, query);
    if (query == g_searchBufferPrevious) {
        flog("%s:%d: Same search as before, jumping to next hit\n", FLOG_HERE);
        HandleNextHit(false);
        return;
    }
    CopyQuery(g_searchBufferPrevious, query);
    flog("%s:%d: New search string '%s'\n", FLOG_HERE, query.c_str());
    SearchFullDocument(query);
}

void Load(char*, char* arg) {
    char* end = arg + strcspn(arg, "\n\r");
    std::string path(arg, end);
    if (*end) *end = ' ';
    flog("%s:%d: filename = '%s'\r\n", FLOG_HERE, path.c_str());
    LoadPDF(path);  // closes the open document first
}

struct Keyword {
    const char* text;
    void (*run)(char* request, char* arg);
};

// Carried out in this order, whatever their order in the request.
constexpr Keyword kKeywords[] = {
    {"!zoomrate:", ZoomRate},
    {"!keymap:", Keymap},
    {"!quit:", Quit},
    {"!gotopg:", GoToPage},
    {"!search_next:", SearchNext},
    {"!search_page_next:", SearchPageNext},
    {"!search_prev:", SearchPrev},
    {"!search_page_prev:", SearchPagePrev},
    {"!headless:", Headless},
    {"!setwindowsize:", SetWindowSize},
    {"!setwindowsizepos:", SetWindowSizePos},
    {"!getwindowsizepos:", GetWindowSizePos},
    {"!detached:", Detached},
    {"!highlightcolour:", HighlightColour},
    {"!pdfcapture:", PdfCapture},
    {"!notfoundrespond:", NotFoundRespond},
    {"!fontsize:", FontSize},
    {"!thememode:", ThemeMode},
    {"!csradius:", CompoundSearchRadius},
    {"!compsearch:", CompoundSearch},
    {"!search:", TextSearch},
    {"!load:", Load},
};

}  // namespace

bool ddi_check() {
    // Replies wait in the link's queue until the companion has taken the one before; every poll
    // sends what it is ready for, whether or not a frame follows and whether or not a prefix was given.
    DDI_flush(&ddi);
    char buffer[DDI_BUFFER_SIZE];
    if (ddi_get(buffer, sizeof buffer) != 1 || strlen(buffer) < 2) return false;
    ddi_process(buffer);
    return true;
}

int32_t ddi_get(char* buffer, uint64_t size) {
    if (ddiprefix.empty()) return 0;
    int32_t capacity = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    if (DDI_pickup(&ddi, buffer, capacity) != 0) return 0;
    flog("%s:%d: Received '%s'\r\n", FLOG_HERE, capacity > 0 ? buffer : "");
    return 1;
}

int32_t ddi_process(char* request) {
    if (!request) return 0;
    flog("%s:%d: processing DDI request string: '%s'\n", FLOG_HERE, request);
    for (const Keyword& keyword : kKeywords) {
        if (char* found = strstr(request, keyword.text)) keyword.run(request, found + strlen(keyword.text));
    }
    return 0;
}

double ParseDDIDouble(const char* text, double def) {
    if (!text || !*text) return def;
    const char* p = text;
    while (*p && IsSpace(*p)) ++p;

    // Collect what stream input of a floating-point number would take, then require that all of it
    // is one number.
    const char* start = p;
    bool point = false;
    bool exponent = false;
    bool hex = false;
    auto isExponentLetter = [&hex](char c) { return hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E'); };
    for (;; ++p) {
        char c = *p;
        ptrdiff_t n = p - start;
        if (c == '+' || c == '-') {
            if (n == 0 || isExponentLetter(p[-1])) continue;
            break;
        }
        if (c == '.') {
            if (point || exponent) break;
            point = true;
            continue;
        }
        if (c == 0 || !(HexDigit(c) >= 0 || strchr("xXpPiInN", c))) break;
        bool signedStart = start[0] == '+' || start[0] == '-';
        if ((c == 'x' || c == 'X') && n == (signedStart ? 2 : 1) && p[-1] == '0')
            hex = true;
        else if (isExponentLetter(c))
            exponent = true;
    }
    const char* end = p;

    const char* q = start;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    std::chars_format format = std::chars_format::general;
    if (hex) {
        q += 2;  // the 0x prefix
        format = std::chars_format::hex;
    }
    if (q == end || *q == '+' || *q == '-') return def;
    double value = 0;
    auto [ptr, ec] = std::from_chars(q, end, value, format);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return def;
    return negative ? -value : value;
}

std::string HexToString(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const char* piece = hex.data() + i;
        uint64_t value = 0;
        if (!ReadHex(piece, piece + std::min<size_t>(2, hex.size() - i), value)) value = 0;
        out.push_back(static_cast<char>(value & 0xFF));
    }
    return out;
}

void ParseCompoundDDI(const std::string& text, std::string& query1, std::string& query2, std::string& query3) {
    std::string* queries[] = {&query1, &query2, &query3};
    for (std::string* query : queries) query->clear();
    size_t field = 0;
    size_t start = 0;
    while (start < text.size() && field < 3) {
        size_t colon = text.find(':', start);
        size_t end = colon == std::string::npos ? text.size() : colon;
        *queries[field++] = HexToString(text.substr(start, end - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
}

uint32_t HexToImU32(const std::string& token, bool* ok) {
    if (ok) *ok = true;
    if (token.size() < 8) return 0xFFFFFFFFu;
    uint64_t value = 0;
    if (!ReadHex(token.data(), token.data() + token.size(), value)) {
        if (ok) *ok = false;
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}
