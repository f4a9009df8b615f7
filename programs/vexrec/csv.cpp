/*
 * Turns fields into CSV lines and CSV text back into fields. The reader goes through the stream
 * one byte at a time, looking one byte ahead where a quote or a carriage return needs it, and
 * keeps only the stream and a record count between calls. Next answers false both at the end and
 * for a malformed record, so a caller has to look at `error` to tell them apart; after an error
 * the stream stands in the middle of that record.
 */
#include "programs/vexrec/csv.h"

namespace vex::vexrec {

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (i) line += ',';
        // A field such as a"b goes out as "a""b", while an empty field is written as nothing
        // between its commas.
        const bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                           (!f.empty() && (f.front() == ' ' || f.back() == ' ')) ||
                           f.find('\0') != std::string::npos;
        if (!quote) {
            line += f;
            continue;
        }
        line += '"';
        for (char c : f) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line + "\r\n";
}

bool CsvReader::Next(std::vector<std::string>& fields, std::string& error) {
    fields.clear();
    error.clear();
    int c = std::fgetc(in_);
    // A byte-order mark at the very start (a spreadsheet's "CSV UTF-8" has one) is not text.
    std::string start;
    // Only one pushed-back byte is guaranteed by ungetc. A wrong second byte is therefore put
    // back, but once two bytes have matched and the third has not, they are kept in `start` as the
    // beginning of the first field.
    if (record_ == 0 && c == 0xEF) {
        const int second = std::fgetc(in_);
        if (second != 0xBB) {
            std::ungetc(second, in_);
        } else if (const int third = std::fgetc(in_); third == 0xBF) {
            c = std::fgetc(in_);
        } else {
            start = "\xEF\xBB";
            c = third;
        }
    }
    if (c == EOF && start.empty()) return false;
    ++record_;
    std::string field = start;
    bool quoted = false, was_quoted = false;
    for (;; c = std::fgetc(in_)) {
        if (quoted) {
            if (c == EOF) {
                error = "a quoted field does not end";
                return false;
            }
            if (c == '"') {
                const int next = std::fgetc(in_);
                if (next == '"') {
                    field += '"';
                } else {
                    quoted = false;
                    std::ungetc(next, in_);
                }
            } else {
                field += static_cast<char>(c);
            }
            continue;
        }
        // The end of the input closes a record too, so a last line without a line end still
        // counts, and "a," at the very end gives two fields, the second empty.
        if (c == ',' || c == '\n' || c == EOF || c == '\r') {
            if (c == '\r') {
                const int next = std::fgetc(in_);
                if (next != '\n') {
                    error = "a carriage return outside quotes without a line feed";
                    return false;
                }
            }
            fields.push_back(std::move(field));
            field.clear();
            was_quoted = false;
            if (c != ',') return true;
            continue;
        }
        if (c == '"') {
            if (!field.empty() || was_quoted) {
                error = "a quote inside a field that is not quoted";
                return false;
            }
            quoted = was_quoted = true;
            continue;
        }
        // `was_quoted` outlives `quoted` until the separator, so "a"b is refused, and ""b too,
        // where the field is still empty.
        if (was_quoted) {
            error = "text after the closing quote of a field";
            return false;
        }
        field += static_cast<char>(c);
    }
}

}  // namespace vex::vexrec
