// Conversion between the terminal's UTF-8 and the code page 932 text that the
// library takes and gives.
#ifndef TOOLS_VESKDBA_TEXTCODEC_H_
#define TOOLS_VESKDBA_TEXTCODEC_H_

#include <string>
#include <string_view>

namespace veskdba {

// Throws ToolError naming `what` and the byte offset of the first character
// that is not valid UTF-8 or has no code page 932 form.
std::string Utf8ToCp932(std::string_view utf8, std::string_view what);

// Throws ToolError naming `what` when the text is not valid code page 932.
std::string Cp932ToUtf8(std::string_view cp932, std::string_view what);

// For messages that must be shown whatever they hold: bytes that do not
// convert appear as \xNN.
std::string Cp932ToUtf8Lenient(std::string_view cp932);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_TEXTCODEC_H_
