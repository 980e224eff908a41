/*
 * Renders the tallies of an audit as aligned text or as one JSON object. For text, TallyLines
 * turns each column's tally into labelled counts and WriteLines pads them; for JSON, JsonKeys and
 * JsonColumn build strings that WriteAuditJson joins. Both forms rely on the order of the keys:
 * entry k of a column's underKey belongs to key k. The report holds the audit by reference, so the
 * audit must outlive it.
 */
#include "rotation/AuditReport.h"

#include <algorithm>

#include "output/JsonOutput.h"

namespace veskdba {
namespace {

// Printed below each BLOB column, because a BLOB that passes under two keys raises two of the
// "decrypt under" counts, and these may then add up to more than the values.
const char kBlobNote[] =
    "  BLOBs carry no integrity check: a wrong key is told only by the cipher's\n"
    "  padding, which it passes by chance, for a BLOB of up to 1023 bytes up to\n"
    "  once in 256 tries, so a BLOB may count under two keys.\n";

std::string HexId(unsigned char id) {
    // Two digits and the terminating null; an unsigned char never needs more.
    char text[3];
    std::snprintf(text, sizeof text, "%02x", id);
    return text;
}

// These names appear in the text headings and as JSON values, so rewording one for the reader also
// changes what programs parse.
const char* EncodingName(CVeskDBARowset1::ColumnType encoding) {
    switch (encoding) {
        case CVeskDBARowset1::Encode16:
            return "hex";
        case CVeskDBARowset1::Encode64:
            return "base64";
        case CVeskDBARowset1::EncodeEA:
            return "encrypted";
        case CVeskDBARowset1::EncodeNone:
            break;
    }
    return "none";
}

// "key id 3a (old)": the id with the files of the keys given that have it.
std::string KeyIdLabel(unsigned char id, const std::vector<AuditKey>& keys) {
    // Keys that share an id are all listed, as in "key id 3a (old, new)", since the id alone
    // cannot tell them apart. An id that no given key has stands without parentheses.
    std::string files;
    for (const AuditKey& key : keys) {
        if (TarnBpEncryptionKeyId(key.key) != id) continue;
        files += (files.empty() ? "" : ", ") + key.file;
    }
    return "key id " + HexId(id) + (files.empty() ? "" : " (" + files + ")");
}

using Lines = std::vector<std::pair<std::string, unsigned long long>>;

Lines TallyLines(const ColumnTally& tally, const std::vector<AuditKey>& keys) {
    Lines lines = {{"NULL", tally.nulls}, {"values", tally.values}};
    // Hex and base64 need no key, so the key lines are left out. The successes are derived: 10
    // values with 2 malformed give "decode" 8. The malformed must be among the values, or the
    // unsigned difference would wrap.
    if (tally.encoding != CVeskDBARowset1::EncodeEA) {
        lines.push_back({"decode", tally.values - tally.malformed});
        lines.push_back({"malformed", tally.malformed});
        return lines;
    }
    if (tally.isBLOB) {
        lines.push_back({"stored without a key", tally.unencrypted});
        lines.push_back({"empty", tally.empty});
    } else {
        for (const auto& [id, count] : tally.keyIds) lines.push_back({KeyIdLabel(id, keys), count});
        lines.push_back({"no key id (malformed)", tally.malformed});
    }
    // Indexes both lists by k, so underKey needs an entry for each given key, even one that
    // decrypts nothing.
    for (size_t k = 0; k < keys.size(); ++k) {
        lines.push_back({"decrypt under " + keys[k].file, tally.underKey[k]});
    }
    lines.push_back({"decrypt under none", tally.unreadable});
    return lines;
}

// Labels left, counts right, each block aligned on its own.
void WriteLines(const Lines& lines, std::FILE* out) {
    // The first pass finds the widest label and count, the second pads to them. Labels can hold
    // file names in UTF-8, so they are measured in terminal columns; a printf field width would
    // count bytes. With "NULL" 3 and "values" 120, the first line gets two extra spaces after its
    // label and two before its number.
    size_t labelWidth = 0;
    size_t countWidth = 0;
    for (const auto& [label, count] : lines) {
        labelWidth = std::max(labelWidth, DisplayWidth(label));
        countWidth = std::max(countWidth, std::to_string(count).size());
    }
    for (const auto& [label, count] : lines) {
        const std::string number = std::to_string(count);
        std::fprintf(out, "  %s%s  %s%s\n", label.c_str(),
                     std::string(labelWidth - DisplayWidth(label), ' ').c_str(),
                     std::string(countWidth - number.size(), ' ').c_str(), number.c_str());
    }
}

// Lists the keys in the order that each column's "under_key" counts follow. JsonString supplies
// the quotes around the file name, while the id, being hex digits, is quoted here without
// escaping.
std::string JsonKeys(const std::vector<AuditKey>& keys) {
    std::string json;
    for (const AuditKey& key : keys) {
        json += std::string(json.empty() ? "" : ",") + "{\"file\":" + JsonString(key.file) +
                ",\"id\":\"" + HexId(TarnBpEncryptionKeyId(key.key)) + "\"}";
    }
    return "[" + json + "]";
}

std::string JsonColumn(const ColumnTally& tally) {
    std::string json = "{\"name\":" + JsonString(tally.name) + ",\"encoding\":\"" +
                       EncodingName(tally.encoding) + "\",\"type\":\"" +
                       (tally.isBLOB ? "blob" : "text") +
                       "\",\"null\":" + std::to_string(tally.nulls) +
                       ",\"values\":" + std::to_string(tally.values) +
                       ",\"unreadable\":" + std::to_string(tally.unreadable);
    // A reader of the JSON must look at "type" first: "unencrypted" and "empty" exist for BLOBs
    // alone, "malformed" for texts alone.
    if (tally.isBLOB) {
        json += ",\"unencrypted\":" + std::to_string(tally.unencrypted) +
                ",\"empty\":" + std::to_string(tally.empty);
    } else {
        json += ",\"malformed\":" + std::to_string(tally.malformed);
    }
    // The fields about keys follow for encrypted columns only, so the object is closed here for
    // the others.
    if (tally.encoding != CVeskDBARowset1::EncodeEA) return json + "}";
    if (!tally.isBLOB) {
        std::string ids;
        // Builds the members of an object keyed by hex id, such as "3a":12,"7f":1.
        for (const auto& [id, count] : tally.keyIds) {
            ids += std::string(ids.empty() ? "" : ",") + "\"" + HexId(id) +
                   "\":" + std::to_string(count);
        }
        json += ",\"key_ids\":{" + ids + "}";
    }
    // Counts stand by position, without names: with two keys, [12,0] means that 12 values decrypt
    // under the first and none under the second. With no keys the array is empty.
    std::string underKey;
    for (const unsigned long long count : tally.underKey) {
        underKey += (underKey.empty() ? "" : ",") + std::to_string(count);
    }
    return json + ",\"under_key\":[" + underKey + "]}";
}

}  // namespace

void WriteAuditText(const AuditReport& report, std::FILE* out) {
    const std::vector<AuditKey>& keys = report.audit.Keys();
    const std::vector<ColumnTally>& columns = report.audit.Columns();
    std::fprintf(out, "Table %s: %llu row%s, %zu encoded column%s\n", report.table.c_str(),
                 report.rows, report.rows == 1 ? "" : "s", columns.size(),
                 columns.size() == 1 ? "" : "s");
    std::string given;
    for (const AuditKey& key : keys) {
        given += (given.empty() ? "" : ", ") + key.file + " (key id " +
                 HexId(TarnBpEncryptionKeyId(key.key)) + ")";
    }
    std::fprintf(out, "Keys: %s\n", given.empty() ? "none given" : given.c_str());
    for (const ColumnTally& tally : columns) {
        std::fprintf(out, "\n%s, %s %s:\n", tally.name.c_str(), EncodingName(tally.encoding),
                     tally.isBLOB ? "BLOB" : "text");
        WriteLines(TallyLines(tally, keys), out);
        if (tally.isBLOB) std::fputs(kBlobNote, out);
    }
    // The text drops this section when there is nothing to list, whereas the JSON writes
    // "clear_columns" even when empty.
    if (report.clear.empty()) return;
    std::fprintf(out, "\nStored in the clear despite the prefix:\n");
    for (const ClearColumn& column : report.clear) {
        std::fprintf(out, "  %s: %s\n", column.name.c_str(), column.reason.c_str());
    }
}

void WriteAuditJson(const AuditReport& report, std::FILE* out) {
    std::fprintf(out, "{\"table\":%s,\"rows\":%llu,\"keys\":%s,\"columns\":[",
                 JsonString(report.table).c_str(), report.rows,
                 JsonKeys(report.audit.Keys()).c_str());
    const std::vector<ColumnTally>& columns = report.audit.Columns();
    // Each column goes on a line of its own, with the comma before every element but the first, so
    // that none trails.
    for (size_t i = 0; i < columns.size(); ++i) {
        std::fprintf(out, "%s\n%s", i == 0 ? "" : ",", JsonColumn(columns[i]).c_str());
    }
    // The line break before the bracket is written only after a column, so a table without encoded
    // columns gives "columns":[] on one line.
    std::fprintf(out, "%s],\"clear_columns\":[", columns.empty() ? "" : "\n");
    for (size_t i = 0; i < report.clear.size(); ++i) {
        std::fprintf(out, "%s{\"name\":%s,\"reason\":%s}", i == 0 ? "" : ",",
                     JsonString(report.clear[i].name).c_str(),
                     JsonString(report.clear[i].reason).c_str());
    }
    // This "unreadable" is the audit's own figure for the whole table, beside the one that each
    // column carries.
    std::fprintf(out, "],\"unreadable\":%llu}\n", report.audit.Unreadable());
}

}  // namespace veskdba
