#include "vex/pc/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>

namespace vex::pc {

namespace {

// The characters of codes 80h-FFh.
constexpr std::array<char32_t, 128> kHigh = {
    // 80h
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 90h
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0h
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0h
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // C0h
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // D0h
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0h
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // F0h
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next character of UTF-8 text at `at`, which moves past it; nothing for a malformed one.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
    if (extra < 0 || at + extra >= text.size()) return std::nullopt;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : lead & 0x0F;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    if ((extra == 1 && c < 0x80) || (extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))))
        return std::nullopt;  // overlong forms and surrogates
    at += 1 + extra;
    return c;
}

uint8_t Upper(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    switch (c) {
        case 0x84:
            return 0x8E;  // ä
        case 0x94:
            return 0x99;  // ö
        case 0x81:
            return 0x9A;  // ü
        case 0x82:
            return 0x90;  // é
        case 0xA4:
            return 0xA5;  // ñ
        case 0x86:
            return 0x8F;  // å
        case 0x87:
            return 0x80;  // ç
        default:
            return c;
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entry of `folder` that a DOS name means (see the header), or nothing.
std::optional<std::string> Match(const std::string& folder, std::string_view dos_name) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (best && name >= *best) continue;
        std::optional<std::string> as_dos = Utf8ToCp437(name);
        if (as_dos && SameDosName(*as_dos, dos_name)) best = std::string(name);
    }
    return best;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto code = static_cast<uint8_t>(ch);
        AppendUtf8(out, code < 0x80 ? char32_t{code} : kHigh[code - 0x80]);
    }
    return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        std::optional<char32_t> c = NextUtf8(text, at);
        if (!c) return std::nullopt;
        if (*c < 0x80) {
            out += static_cast<char>(*c);
            continue;
        }
        size_t i = 0;
        while (i < kHigh.size() && kHigh[i] != *c)
            ++i;
        if (i == kHigh.size()) return std::nullopt;
        out += static_cast<char>(0x80 + i);
    }
    return out;
}

bool SameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(static_cast<uint8_t>(a[i])) != Upper(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

std::string HostPath(std::string_view dos_name) {
    std::string path;
    if (dos_name.starts_with('/')) {
        path = "/";
        dos_name.remove_prefix(1);
    }
    bool resolving = true;  // every folder so far exists
    while (true) {
        const size_t slash = dos_name.find('/');
        const std::string_view component = dos_name.substr(0, slash);
        std::string host = Cp437ToUtf8(component);
        if (resolving && !component.empty() && component != "." && component != "..") {
            if (!Exists(path + host)) {
                if (std::optional<std::string> found = Match(path, component))
                    host = *found;
                else
                    resolving = false;
            }
        }
        path += host;
        if (slash == std::string_view::npos) break;
        path += '/';
        dos_name.remove_prefix(slash + 1);
    }
    return path;
}

}  // namespace vex::pc
