// EasyEDA Pro 2 project stream: one record per line, a JSON head and a JSON body split by "||";
// a DOCHEAD record opens each document and the records after it belong to that document.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "easyeda_pro2/easyeda_pro2.h"

namespace sch {

bool SplitRecordLine(std::string_view line, std::string_view& head, std::string_view& body) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '|') line.remove_suffix(1);
    const size_t sep = line.find("||");
    if (sep == std::string_view::npos) return false;
    head = line.substr(0, sep);
    body = line.substr(sep + 2);
    return true;
}

std::vector<Document> ParseDocuments(std::string_view text, const StreamFilter& filter, Budget* budget,
                                     StreamCut* cut) {
    std::vector<Document> docs;
    // By index: the list grows and moves its elements.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t current = kNone;
    size_t currentStart = 0;  // where the current document's DOCHEAD line begins
    bool keepCurrent = false;
    bool counting = false;  // past the cut: documents are only counted

    std::string_view rest = text, line;
    while (NextLine(rest, line)) {
        if (line.empty()) continue;
        // Past the cut only DOCHEAD lines matter, and most lines cannot be one.
        if (counting && line.find("DOCHEAD") == std::string_view::npos) continue;

        std::string_view headText, bodyText;
        if (!SplitRecordLine(line, headText, bodyText)) continue;
        const minijson::ParseResult head = minijson::parse(headText);
        if (!head.ok || !head.value.isObject()) continue;
        std::string type = head.value.get("type").asString();
        if (type.empty()) continue;

        if (type == "DOCHEAD") {
            const minijson::ParseResult body = minijson::parse(bodyText);
            Document doc;
            if (body.ok) {
                doc.docType = body.value.get("docType").asString();
                doc.uuid = body.value.get("uuid").asString();
            }
            keepCurrent = !filter.keepDocument || filter.keepDocument(doc.docType);
            if (counting) {
                if (cut && keepCurrent) ++cut->documents[doc.docType];
                continue;
            }
            docs.push_back(std::move(doc));
            current = docs.size() - 1;
            currentStart = static_cast<size_t>(line.data() - text.data());
            continue;
        }
        if (counting || current == kNone || !keepCurrent) continue;
        if (filter.keepRecord && !filter.keepRecord(type)) continue;

        minijson::ParseResult body = minijson::parse(bodyText);
        Record rec;
        rec.type = std::move(type);
        rec.id = head.value.get("id").asString();
        if (body.ok) rec.body = std::move(body.value);
        // A record is paid at what it holds beyond its place in the list, and the list's places as the
        // list grows (twice as many at a time): a list of millions holds up to twice their places.
        std::vector<Record>& records = docs[current].records;
        const size_t room =
            records.size() < records.capacity() ? records.capacity() : std::max<size_t>(4, 2 * records.size());
        const size_t cost = (room - records.capacity()) * sizeof(Record) + rec.type.capacity() + rec.id.capacity() +
                            minijson::heldBytes(rec.body) - sizeof(minijson::JValue);
        if (budget && !budget->take(cost)) {
            if (cut) {
                cut->atByte = currentStart;
                ++cut->documents[docs[current].docType];
            }
            docs.pop_back();
            if (!cut) break;
            counting = true;
            continue;
        }
        records.reserve(room);
        records.push_back(std::move(rec));
    }
    return docs;
}

}  // namespace sch
