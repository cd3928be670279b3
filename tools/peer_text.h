// Text that came from the network, made safe to show inside pxfetch's own
// messages: a reason phrase, a proxy's answer or an address a server named
// may carry bytes that a terminal would obey as commands.
#pragma once

#include <string>
#include <string_view>

namespace pxfetch {

// Text with every byte that is not part of a printable character written
// as \xHH: the C0 controls, DEL, the C1 controls (U+0080 to U+009F) and
// bytes that are not well-formed UTF-8. A backslash becomes "\\", so that
// every backslash shown starts an escape. Printable ASCII and well-formed
// UTF-8 stay as they are.
std::string EscapeControlBytes(std::string_view text);

}  // namespace pxfetch
