// PDFs built to exhaust a viewer, written on the spot (never kept in the repository): form bombs, a
// page of very many glyphs, and a page tree that holds its pages' dictionaries directly.
#pragma once

#include <string>
#include <vector>

#include "test_pdf.h"

namespace hostile {

inline std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1 and 2 (catalogue and page tree) and `pages` pages from object `first` on, each the same
// dictionary body (without /Type and /Parent).
inline std::vector<std::string> PageTree(int pages, int first, const std::string& body) {
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(first + i) + " 0 R ";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
    for (int i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R " + body + " >>");
    return objects;
}

inline std::string Repeat(const std::string& piece, long times) {
    std::string out;
    out.reserve(piece.size() * size_t(times));
    for (long i = 0; i < times; ++i) out += piece;
    return out;
}

// `pages` pages that each draw form A once; A draws form B `fanout` times, B draws C `fanout` times,
// and C draws a small rectangle (or a one-glyph text) `fanout` times: fanout^3 drawings a page from
// a file of about 18 * fanout bytes (1,000 gives a billion rectangles from 18 KB).
inline std::string FormBombPdf(int fanout, bool text, int pages = 1) {
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << ";
    const std::string font = "/Font << /F1 6 0 R >>";
    const std::string leaf = text ? "BT /F1 1 Tf 10 10 Td (x) Tj ET\n" : "10 10 5 5 re f\n";
    std::vector<std::string> objects = PageTree(
        pages, 8, "/MediaBox [0 0 612 792] /Resources << /XObject << /A 3 0 R >> " + font + " >> /Contents 7 0 R");
    objects.insert(objects.begin() + 2,
                   {Stream(form + "/XObject << /B 4 0 R >> >>", Repeat("/B Do\n", fanout)),
                    Stream(form + "/XObject << /C 5 0 R >> >>", Repeat("/C Do\n", fanout)),
                    Stream(form + font + " >>", Repeat(leaf, fanout)),
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", Stream("", "/A Do\n")});
    return HandWrittenPdf(objects);
}

// `pages` letter pages each showing `glyphs` glyphs of Helvetica, a thousand to a line, the lines
// packed down the page.
inline std::string GlyphPagePdf(long glyphs, int pages = 1) {
    const std::string thousand = "(" + std::string(1000, 'x') + ") '\n";
    const std::string content = "BT /F1 1 Tf 0.05 TL 10 780 Td\n" + Repeat(thousand, glyphs / 1000) + "(" +
                                std::string(size_t(glyphs % 1000), 'x') + ") '\nET\n";
    std::vector<std::string> objects =
        PageTree(pages, 5, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R");
    objects.insert(objects.begin() + 2, {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", Stream("", content)});
    return HandWrittenPdf(objects);
}

// Two pages whose dictionaries stand in the page tree's Kids themselves instead of references,
// showing "FIRSTPAGE" and "SECONDPAGE".
inline std::string DirectPagesPdf() {
    auto page = [](const char* contents) {
        return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R ") +
               ">> >> /Contents " + contents + " 0 R >>";
    };
    return HandWrittenPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [" + page("4") + " " + page("5") + "] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        Stream("", "BT /F1 24 Tf 100 700 Td (FIRSTPAGE) Tj ET"),
        Stream("", "BT /F1 24 Tf 100 700 Td (SECONDPAGE) Tj ET"),
    });
}

}  // namespace hostile
