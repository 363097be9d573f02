#pragma once

#include <string>

// The worked example of the formats: one clip line of a capture list named
// tape01, and the row it gives.
namespace worked_example {

inline const std::string kListName = "tape01";
inline const std::string kLineText =
    "3  00:01:02:03  00:01:10:00  00:00:07:27  D:\\capture\\clip 003.avi";
inline const std::string kCaptureList = kLineText + "\r\n";
inline const std::string kRow = "tape01\t00;01;02;03\t00;01;10;00\tclip 003\r\n";

}  // namespace worked_example
