// EasyEDA Pro 2 project stream: one record per line, a JSON head and a JSON body split by "||";
// a DOCHEAD record opens each document and the records after it belong to that document.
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

std::vector<Document> ParseDocuments(std::string_view text, const StreamFilter& filter, Budget* budget) {
    std::vector<Document> docs;
    // By index: the list grows and moves its elements.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t current = kNone;
    bool keepCurrent = false;

    std::string_view rest = text, line;
    while (NextLine(rest, line)) {
        if (line.empty()) continue;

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
            docs.push_back(std::move(doc));
            current = docs.size() - 1;
            continue;
        }
        if (current == kNone || !keepCurrent) continue;
        if (filter.keepRecord && !filter.keepRecord(type)) continue;

        minijson::ParseResult body = minijson::parse(bodyText);
        Record rec;
        rec.type = std::move(type);
        rec.id = head.value.get("id").asString();
        if (body.ok) rec.body = std::move(body.value);
        if (budget && !budget->take(sizeof(Record) - sizeof(minijson::JValue) + rec.type.capacity() + rec.id.capacity() +
                                    minijson::heldBytes(rec.body)))
            break;
        docs[current].records.push_back(std::move(rec));
    }
    return docs;
}

}  // namespace sch
