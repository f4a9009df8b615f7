/*
 * Picks the fields that share one row of the list and turns a field's bytes into cell text. Names
 * are resolved before widths are measured, so an unknown name throws even if its field would not
 * have fitted. The columns keep pointers into the layout's fields, so that list must outlive them
 * unchanged.
 */
#include "programs/vexbrowse/columns.h"

#include <span>
#include <sstream>
#include <stdexcept>

namespace vex::vexbrowse {

int FieldWidth(const vexrec::Field& field) {
    return field.type == vexrec::Field::Type::kHex ? 2 * field.length : field.length;
}

std::vector<Column> ChooseColumns(const vexrec::FieldLayout& layout, const std::string& names) {
    std::vector<const vexrec::Field*> wanted;
    if (names.empty()) {
        for (const vexrec::Field& f : layout.fields)
            wanted.push_back(&f);
    } else {
        std::istringstream in(names);
        std::string name;
        while (std::getline(in, name, ',')) {
            const vexrec::Field* found = nullptr;
            // The search runs on after a match, so of two fields with the same name the last is
            // taken.
            for (const vexrec::Field& f : layout.fields)
                if (f.name == name) found = &f;
            if (!found) throw std::invalid_argument("the layout has no field '" + name + "'");
            wanted.push_back(found);
        }
        if (wanted.empty()) throw std::invalid_argument("--fields names no field");
    }
    std::vector<Column> columns;
    int used = 0;
    for (const vexrec::Field* f : wanted) {
        // Widths 40 and 39 take 40 + 1 + 39 = 80 cells, so both fit.
        const int gap = columns.empty() ? 0 : 1;
        const int width = FieldWidth(*f);
        if (used + gap + width > kScreenWidth) {
            if (columns.empty()) columns.push_back({f, kScreenWidth});
            break;
        }
        columns.push_back({f, width});
        used += gap + width;
    }
    return columns;
}

std::string CellText(const vexrec::Field& field, const std::string& record) {
    if (field.type == vexrec::Field::Type::kHex) {
        return vexrec::FieldText(
            field, std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    }
    std::string text = record.substr(field.position - 1, field.length);
    // Without the cast a signed char would make bytes from 128 up negative and turn them into
    // dots.
    for (char& c : text)
        if (static_cast<uint8_t>(c) < 32 || c == 127) c = '.';
    return text;
}

}  // namespace vex::vexbrowse
