#include "programs/vexrec/csv.h"

namespace vex::vexrec {

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (i) line += ',';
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
    if (c == EOF) return false;
    ++record_;
    std::string field;
    // The byte-order mark that spreadsheet programs begin a UTF-8 file with is no part of the
    // first field (the bytes of anything else that begins the same way are).
    if (record_ == 1 && c == 0xEF) {
        field = "\xEF";
        for (const int next : {0xBB, 0xBF}) {
            c = std::fgetc(in_);
            if (c != next) break;
            field += static_cast<char>(c);
        }
        if (field == "\xEF\xBB\xBF") {
            field.clear();
            c = std::fgetc(in_);
            if (c == EOF) return false;
        }
    }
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
        if (was_quoted) {
            error = "text after the closing quote of a field";
            return false;
        }
        field += static_cast<char>(c);
    }
}

}  // namespace vex::vexrec
