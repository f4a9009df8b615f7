// Step 5: a record-manager file of one's own. FileLayout describes it (record length, keys of
// segments, flags) and RecordFile makes and opens it by path through the record-manager call.
// The record manager must be resident: main() installs it before the first call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "step2/form.h"
#include "vex/btrieve/file_layout.h"
#include "vex/btrieve/record_file.h"

namespace contacts {

// 52-byte records: name (30), phone (12), birthday (10). Key 0 is the name, which may change
// and may not repeat.
inline vex::btrieve::FileLayout ContactsLayout() {
    using namespace vex::btrieve;
    FileLayout layout;
    layout.record_length = 52;
    layout.page_size = 1024;
    layout.keys = {
        KeyLayout{{SegmentLayout{.position = 1, .length = 30, .flags = key_flag::kModifiable}}}};
    return layout;
}

inline std::string Fixed(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// Opens the file at `path`, making it first when there is none; the record manager's status.
inline int16_t OpenContacts(vex::btrieve::RecordFile& file, std::string_view path) {
    if (file.Open(path) == 12 && file.Create(path, ContactsLayout()) == 0) file.Open(path);
    return file.FileStatus;
}

inline int16_t AddContact(vex::btrieve::RecordFile& file, const Contact& c) {
    return file.Insert(Fixed(c.name, 30) + Fixed(c.phone, 12) + Fixed(c.birthday, 10));
}

// Every contact in the order of their names.
inline std::vector<Contact> AllContacts(vex::btrieve::RecordFile& file) {
    std::vector<Contact> list;
    std::string r;
    for (int16_t s = file.GetFirst(r); s == 0; s = file.GetNext(r))
        list.push_back({r.substr(0, 30), r.substr(30, 12), r.substr(42, 10)});
    return list;
}

}  // namespace contacts
