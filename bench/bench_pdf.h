// A PDF writer of the benchmarks: many pages of one size from their content streams, with a flat or
// a balanced page tree.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

// Writes a PDF of the given page contents, all pages of one size, Helvetica as /F1 on every page. The page
// tree is flat (one node holds every page) or balanced (nodes of at most 16 kids).
inline void WritePdf(const std::filesystem::path& path, float w, float h, int pages, bool flat,
              const std::function<std::string(int)>& content) {
    // Numbers: 1 catalogue, 2 root node, 3 font, then page i at 4 + 2i with its contents after it,
    // then the inner nodes of a balanced tree.
    const int n = pages;
    std::map<int, int> parent;
    std::map<int, std::vector<int>> kids;
    std::vector<int> level;
    for (int i = 0; i < n; ++i) level.push_back(4 + 2 * i);
    int next = 4 + 2 * n;
    while (!flat && level.size() > 16) {
        std::vector<int> up;
        for (size_t i = 0; i < level.size(); i += 16) {
            const int node = next++;
            for (size_t k = i; k < std::min(level.size(), i + 16); ++k) {
                kids[node].push_back(level[k]);
                parent[level[k]] = node;
            }
            up.push_back(node);
        }
        level = up;
    }
    for (int k : level) {
        kids[2].push_back(k);
        parent[k] = 2;
    }
    // Leaves below each node, for /Count.
    std::map<int, int> count;
    std::function<int(int)> leaves = [&](int node) {
        if (!kids.count(node)) return 1;
        int c = 0;
        for (int k : kids[node]) c += leaves(k);
        return count[node] = c;
    };
    leaves(2);

    std::ofstream out(path, std::ios::binary);
    std::string head = "%PDF-1.4\n";
    out << head;
    size_t offset = head.size();
    std::vector<size_t> offsets(next, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = offset;
        const std::string text = std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        out << text;
        offset += text.size();
    };
    auto node = [&](int number) {
        std::string list;
        for (int k : kids[number]) list += std::to_string(k) + " 0 R ";
        std::string body = "<< /Type /Pages /Kids [" + list + "] /Count " + std::to_string(count[number]);
        if (number != 2) body += " /Parent " + std::to_string(parent[number]) + " 0 R";
        object(number, body + " >>");
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    node(2);
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    char box[64];
    std::snprintf(box, sizeof box, "[0 0 %.0f %.0f]", w, h);
    for (int i = 0; i < n; ++i) {
        const std::string c = content(i);
        object(4 + 2 * i, "<< /Type /Page /Parent " + std::to_string(parent[4 + 2 * i]) + " 0 R /MediaBox " + box +
                              " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) +
                              " 0 R >>");
        object(5 + 2 * i, "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
    }
    for (int number = 4 + 2 * n; number < next; ++number) node(number);
    out << "xref\n0 " << next << "\n0000000000 65535 f \n";
    char line[32];
    for (int number = 1; number < next; ++number) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[number]);
        out << line;
    }
    out << "trailer\n<< /Size " << next << " /Root 1 0 R >>\nstartxref\n" << offset << "\n%%EOF\n";
}


// How a schematic-like sheet is filled: short straight wires up to `reach` points long on each axis
// and small labels, at random places drawn from a fixed seed.
struct SheetFill {
    int wires, labels;
    float reach, lineWidth, fontSize;
    unsigned seed;
};

// The content stream of an A3 landscape sheet (1191 by 842 points) with Helvetica as /F1.
inline std::string SchematicSheet(const SheetFill& fill) {
    std::mt19937 rng(fill.seed);
    std::uniform_real_distribution<float> x(20, 1170), y(20, 822), d(-fill.reach, fill.reach);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.1f w\n", fill.lineWidth);
    std::string c = buf;
    for (int i = 0; i < fill.wires; ++i) {
        const float x0 = x(rng), y0 = y(rng);
        std::snprintf(buf, sizeof buf, "%.1f %.1f m %.1f %.1f l S\n", x0, y0, x0 + d(rng), y0 + d(rng));
        c += buf;
    }
    for (int i = 0; i < fill.labels; ++i) {
        const float lx = x(rng), ly = y(rng);
        std::snprintf(buf, sizeof buf, "BT /F1 %.0f Tf %.1f %.1f Td (R%d 10k) Tj ET\n", fill.fontSize, lx, ly, i);
        c += buf;
    }
    return c;
}
