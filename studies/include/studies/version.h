// What `vesperlanthorn --version` prints: the project's version, the git
// revision it was built from (when built from a checkout) and the build.
#pragma once

#include <string>

namespace vesperlanthorn::studies {

// "vesperlanthorn 0.1.0 (git 95ce7f74d183)\nbuilt with GNU 12.2.0, Release\n";
// without the revision part when the source was no git checkout.
std::string versionText();

// "0.1.0 (git 95ce7f74d183)": the version and revision alone, what a part
// records of the program that wrote it.
std::string versionName();

}  // namespace vesperlanthorn::studies
