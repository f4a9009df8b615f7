/*
 * Writes a file's description as JSON and reads such text back into a FileSpec. Reading goes in
 * two stages: the text's shape and number ranges are checked while a spec is built from it, then
 * that spec is turned into a Create buffer and parsed again under the record manager's rules. The
 * caller receives the parsed result, not the spec built from the text. Faults in the text and
 * refusals by the rules end in different exit codes.
 */
#include "programs/vexrec/description.h"

#include <nlohmann/json.hpp>

#include "programs/vexrec/failure.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using nlohmann::json;

std::string DescriptionJson(const Description& d) {
    // An ordered_json keeps members in the order they are added, where the plain type would sort
    // them by name.
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (size_t k = 0; k < d.spec.keys.size(); ++k) {
        nlohmann::ordered_json segments = nlohmann::ordered_json::array();
        for (const recmgr::KeySegment& s : d.spec.keys[k].segments)
            segments.push_back({{"position", s.position},
                                {"length", s.length},
                                {"flags", s.flags},
                                {"extended_type", s.extended_type},
                                {"null_value", s.null_value}});
        // The distinct counts may be fewer than the keys: with three keys and two counts, the
        // third key shows 0.
        keys.push_back(
            {{"unique_values", k < d.distinct.size() ? d.distinct[k] : 0}, {"segments", segments}});
    }
    nlohmann::ordered_json out = {{"record_length", d.spec.record_length},
                                  {"page_size", d.spec.page_size},
                                  {"file_flags", d.spec.file_flags},
                                  {"preallocate", d.spec.preallocate},
                                  {"records", d.records},
                                  {"keys", keys}};
    return out.dump();
}

recmgr::FileSpec SpecFromJson(const std::string& text, const std::string& source) {
    const auto wrong = [&](const std::string& what) {
        return Failure(exit_code::kError, source + ": " + what);
    };
    json in;
    try {
        in = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number past every range
        throw wrong(std::string("not JSON: ") + e.what());
    }
    // Reads one 16-bit member, with 0 for an optional one that is absent. The range is checked on
    // the 64-bit value before it is narrowed, so 65536 is refused and does not become 0; -1, 1.5
    // and "48" in quotes are refused as well.
    auto number = [&](const json& object, const char* name, bool required) -> uint16_t {
        if (!object.is_object()) throw wrong("a description and its keys are JSON objects");
        auto it = object.find(name);
        if (it == object.end()) {
            if (required) throw wrong(std::string("\"") + name + "\" is missing");
            return 0;
        }
        if (!it->is_number_unsigned() || it->get<uint64_t>() > 65535)
            throw wrong(std::string("\"") + name + "\" is not a number from 0 to 65535");
        return static_cast<uint16_t>(it->get<uint64_t>());
    };
    recmgr::FileSpec spec;
    // This first call also establishes that the whole text is an object, before "keys" is looked
    // up in it.
    spec.record_length = number(in, "record_length", true);
    spec.page_size = number(in, "page_size", true);
    spec.file_flags = number(in, "file_flags", false);
    spec.preallocate = number(in, "preallocate", false);
    auto keys = in.find("keys");
    if (keys == in.end() || !keys->is_array() || keys->empty())
        throw wrong("\"keys\" is not a list of keys");
    for (const json& key : *keys) {
        recmgr::KeySpec k;
        auto segments = key.is_object() ? key.find("segments") : key.end();
        // The order of these tests matters: `segments` may be looked into only once the key is
        // known to be an object that has that member.
        if (!key.is_object() || segments == key.end() || !segments->is_array() || segments->empty())
            throw wrong("every key has a list of \"segments\"");
        for (const json& s : *segments) {
            recmgr::KeySegment segment;
            segment.position = number(s, "position", true);
            segment.length = number(s, "length", true);
            // The continuation flag in the text is dropped, since it could contradict the list:
            // flags of 18 become 2 here, and the loop below puts 16 back only where another
            // segment follows.
            segment.flags = number(s, "flags", false) & ~recmgr::key_flag::kSegmented;
            const uint16_t type = number(s, "extended_type", false);
            const uint16_t null_value = number(s, "null_value", false);
            // Both values end in one byte, so this keeps 256 from being stored as 0.
            if (type > 255 || null_value > 255)
                throw wrong("\"extended_type\" and \"null_value\" are numbers from 0 to 255");
            segment.extended_type = static_cast<uint8_t>(type);
            segment.null_value = static_cast<uint8_t>(null_value);
            k.segments.push_back(segment);
        }
        // Each segment but the last gets the flag: with three segments the first two carry it, and
        // a key of one segment has none.
        for (size_t i = 0; i + 1 < k.segments.size(); ++i)
            k.segments[i].flags |= recmgr::key_flag::kSegmented;
        spec.keys.push_back(k);
    }
    // The record manager's own rules, exactly as Create applies them.
    recmgr::FileSpec checked;
    // Tested before CreateBuffer is called, so no buffer is built for a spec with too many
    // segments.
    if (spec.segment_count() > recmgr::FileSpec::kMaxSegments)
        throw wrong("more than " + std::to_string(recmgr::FileSpec::kMaxSegments) + " segments");
    if (recmgr::Status s = recmgr::ParseFileSpec(CreateBuffer(spec), checked);
        s != recmgr::Status::kOk)
        throw Failure(exit_code::kRecordManager,
                      source + ": the record manager refuses this description: status " +
                          std::to_string(recmgr::Code(s)) + " (" +
                          recmgr::StatusMeaning(recmgr::Code(s)) + ")");
    return checked;
}

}  // namespace vex::vexrec
