// The character check applied to every host name, user name, domain, peer identifier and
// jump host before it reaches a client program or a script.
#pragma once

#include <string_view>

namespace calv {

// True when the text is not empty and holds only ASCII letters, ASCII digits and the
// characters - . _ : [ ] @ \ ; a blank, a quote or any non-ASCII character makes it false.
bool is_safe_host_text(std::string_view text);

}  // namespace calv
