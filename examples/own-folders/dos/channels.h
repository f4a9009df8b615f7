// This project's own channel numbers, beside the library's vex/dos/channels.h.
#pragma once

namespace dos {

inline constexpr int kReportChannel = 3;

}  // namespace dos
