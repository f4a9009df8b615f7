// vexrec's readers of outside input: save files, CSV with the fields it fills, layout files and
// descriptions. The first byte chooses the reader, the rest is the input. What must hold,
// whatever the input:
// - a reader answers or refuses with a Failure of exit status 1 and a message; nothing else;
// - a save file read to its end gives records of exactly its description's record length;
// - a CSV field that SetField accepts gives the same bytes again when its text (FieldText) is
//   set once more: dump and load keep every byte.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "programs/vexrec/csv.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/save_file.h"

namespace vex::fuzz {
namespace {

using namespace vex::vexrec;

void Refused(const Failure& f) {
    VEX_FUZZ_CHECK(f.status == exit_code::kError);
    VEX_FUZZ_CHECK(std::string(f.what()).size() > 0);
}

FILE* Input(const std::string& bytes) {
    static const char kNothing = 0;
    return bytes.empty() ? fmemopen(const_cast<char*>(&kNothing), 1, "rb")
                         : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

void SaveFile(const std::string& bytes) {
    FILE* in = Input(bytes);
    if (bytes.empty()) fgetc(in);  // at the end at once
    try {
        SaveReader reader(in, "IN");
        std::span<const uint8_t> record;
        while (reader.Next(record))
            VEX_FUZZ_CHECK(record.size() == reader.spec().record_length);
    } catch (const Failure& f) {
        Refused(f);
    }
    fclose(in);
}

void Csv(const std::string& bytes) {
    FILE* in = Input(bytes);
    if (bytes.empty()) fgetc(in);
    CsvReader csv(in);
    const FieldLayout layout = CustomerLayout();
    std::vector<std::string> row;
    std::string error;
    std::vector<uint8_t> record(48), again(48);
    while (csv.Next(row, error)) {
        for (size_t i = 0; i < row.size() && i < layout.fields.size(); ++i) {
            const Field& field = layout.fields[i];
            std::fill(record.begin(), record.end(), ' ');
            if (!SetField(field, row[i], record).empty()) continue;
            again = record;
            VEX_FUZZ_CHECK(SetField(field, FieldText(field, record), again).empty());
            VEX_FUZZ_CHECK(again == record);
        }
    }
    fclose(in);
}

void LayoutFile(const std::string& bytes) {
    static const std::string path = [] {
        char name[] = "/tmp/vexrec-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    try {
        const FieldLayout layout = LoadLayout(path);
        VEX_FUZZ_CHECK(!layout.fields.empty());
        for (const Field& f : layout.fields)
            VEX_FUZZ_CHECK(f.position >= 1 && f.length >= 1);
    } catch (const Failure& f) {
        Refused(f);
    }
}

void DescriptionText(const std::string& bytes) {
    try {
        const recmgr::FileSpec spec = SpecFromJson(bytes, "DESC");
        VEX_FUZZ_CHECK(!spec.keys.empty());
        VEX_FUZZ_CHECK(CreateBuffer(spec).size() == spec.EncodedSize());
    } catch (const Failure& f) {
        VEX_FUZZ_CHECK(f.status == exit_code::kError || f.status == exit_code::kRecordManager);
    }
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            vex::fuzz::SaveFile(input);
            break;
        case 1:
            vex::fuzz::Csv(input);
            break;
        case 2:
            vex::fuzz::LayoutFile(input);
            break;
        default:
            vex::fuzz::DescriptionText(input);
            break;
    }
    return 0;
}
