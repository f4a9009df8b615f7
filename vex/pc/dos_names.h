// DOS file names on the host's file system.
//
// A DOS program names its files in code page 437 and in any case: "customer.mas" and
// "CUSTOMER.MAS" are one file, and a name with letters beyond ASCII is a string of code page 437
// bytes. The host's names are UTF-8 and case-sensitive. HostPath turns the one into the other,
// component by component from the root or the current folder:
//
// - each component is converted from code page 437 to UTF-8;
// - an existing entry of exactly that name is that entry;
// - else an entry whose name differs from it only in case is that entry (letters compared by the
//   system's upper-casing rule: a-z, and ä ö ü é ñ å ç to their capitals);
//   of several such entries the first in byte order of their UTF-8 names is taken;
// - else the component is a new name and stays as written (the caller has upper-cased what the
//   user typed), and so do the components after it.
//
// So a typed "/HOME/ANN/REPORTS/Q1.TXT" opens /home/ann/reports/q1.txt when that exists, and
// creates /home/ann/reports/Q1.TXT when only the folder does. Entries whose names are not UTF-8
// or hold characters the code page lacks can be reached only by their exact bytes.
//
// The record manager's files and the channels' files use this same rule; both layers reach it
// here, below them, so that neither depends on the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vex/pc/api.h"

namespace vex::pc {

// The host path of the file or folder a DOS name means (see above).
VEX_API std::string HostPath(std::string_view dos_name);

// Code page 437 text as UTF-8: ASCII as itself, 80h-FFh as the characters the code page shows.
VEX_API std::string Cp437ToUtf8(std::string_view text);
// UTF-8 text as code page 437; nothing when it is not UTF-8 or holds a character beyond the code
// page (control characters and ASCII pass as themselves).
VEX_API std::optional<std::string> Utf8ToCp437(std::string_view text);

// Two code page 437 names that differ at most in the case of their letters.
VEX_API bool SameDosName(std::string_view a, std::string_view b);

}  // namespace vex::pc
