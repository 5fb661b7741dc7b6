#pragma once
// The program's name, version and one-line description, as shown by --version and help.

#include <string>
#include <string_view>

namespace cli {

inline constexpr std::string_view kProgramName = "lumarq-cli";
inline constexpr std::string_view kProgramVersion = LUMARQ_VERSION;
inline constexpr std::string_view kProgramAbout = "Command line interface for Lumarq Wiki";

// "lumarq-cli 1.0.0"
std::string_view version_line();

}  // namespace cli
