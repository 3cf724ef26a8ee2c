// Small PDFs written on the spot for tests: letter pages with Helvetica texts and extra operators.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

struct TestText {
    float x, y, size;  // baseline start in points
    std::string text;  // Latin-1 bytes, no parentheses or backslashes
};

struct TestPage {
    float width = 612, height = 792;
    std::vector<TestText> texts;
    std::string ops;  // further content operators
    int rotate = 0;   // the page's own /Rotate
};

// A letter-size page with texts.
inline TestPage TextPage(std::vector<TestText> texts) {
    TestPage page;
    page.texts = std::move(texts);
    return page;
}

// A PDF file from numbered object bodies (object 1 is the catalogue) with a correct cross-reference
// table; trailerExtra goes into the trailer dictionary.
inline std::string HandWrittenPdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "") {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Writes a PDF with the standard Helvetica font into the test's temporary directory.
inline std::string WriteTestPdf(const std::string& name, const std::vector<TestPage>& pages) {
    std::vector<std::string> objs;
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const TestPage& p = pages[i];
        std::string content = p.ops + "\n";
        for (const TestText& t : p.texts) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "BT /F1 %g Tf %g %g Td (", t.size, t.x, t.y);
            content += buf + t.text + ") Tj ET\n";
        }
        char page[256];
        std::snprintf(page, sizeof page,
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Rotate %d /Resources << /Font << /F1 3 0 R "
                      ">> >> /Contents %zu 0 R >>",
                      p.width, p.height, p.rotate, 5 + 2 * i);
        objs.push_back(page);
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const std::string out = HandWrittenPdf(objs);
    // Test cases run as parallel processes: each writes its own files, removed when it ends.
    static const ScratchDir scratch("quillon_pdfs");
    const std::string path = (scratch.path / name).string();
    std::ofstream(path, std::ios::binary) << out;
    return path;
}
