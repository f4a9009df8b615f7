/*
 * Maps DOS names to host paths by converting each component to UTF-8 and looking it up on disk.
 * HostPath tries the exact name with Exists and then scans the folder with Match, which converts
 * each candidate entry back to code page 437 and compares it through SameDosName. Once a component
 * is not found, the rest is converted without further lookups.
 */
#include "vex/pc/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "vex/pc/cp437.h"

namespace vex::pc {

namespace {

// The next character of UTF-8 text at `at`, which moves past it; nothing for a malformed one.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    // The lead byte tells how many bytes follow. Stray continuation bytes and four-byte forms give
    // -1 and are refused; the latter lie beyond U+FFFF, where the code page has no characters.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
    if (extra < 0 || at + extra >= text.size()) return std::nullopt;
    // The lead's payload bits come first and each following byte adds six: C3 A9 starts as 3 and
    // becomes E9h, é.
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

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entry of `folder` that a DOS name means (see the header), or nothing.
std::optional<std::string> Match(const std::string& folder, std::string_view dos_name) {
    // An empty folder means the first component of a relative name, which is looked up in the
    // current folder. The unique_ptr closes the directory on every way out.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        // readdir gives entries in no set order, so the smallest matching name is kept to make the
        // choice stable. Names that could not replace it are skipped before the costlier
        // conversion.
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
        // char may be signed; without the cast, codes from 80h up could turn negative and pass as
        // ASCII.
        const auto code = static_cast<uint8_t>(ch);
        AppendUtf8(out, code < 0x80 ? char32_t{code} : Cp437High(code));
    }
    return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // NextUtf8 moves `at` past each character it accepts. One malformed or unmappable character
    // makes the whole text fail, so no partial name is returned.
    for (size_t at = 0; at < text.size();) {
        std::optional<char32_t> c = NextUtf8(text, at);
        if (!c) return std::nullopt;
        if (*c < 0x80) {
            out += static_cast<char>(*c);
            continue;
        }
        std::optional<uint8_t> code = Cp437HighCode(*c);
        if (!code) return std::nullopt;
        out += static_cast<char>(*code);
    }
    return out;
}

bool SameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Cp437UpperCase(static_cast<uint8_t>(a[i])) !=
            Cp437UpperCase(static_cast<uint8_t>(b[i])))
            return false;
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
        // Empty components (from doubled or trailing slashes), "." and ".." are copied as they
        // stand and leave the lookup going.
        if (resolving && !component.empty() && component != "." && component != "..") {
            // The exact name goes first, so it wins over entries that differ in case and saves a
            // folder scan. `path` is empty or ends in a slash here, so the component can simply be
            // appended.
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
