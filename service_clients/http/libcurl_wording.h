#pragma once
// Which libcurl versions' wording the handler relies on. Internal to the
// HTTP transport and its tests.

namespace Tarnwick::Commons::Http::Internal {

// Whether the running libcurl is one whose messages about the bytes it drops
// after a reply ("Excess found", "Leftovers after chunking") the tests pin:
// only there does the handler watch them. Checked once.
bool LibcurlWordingIsPinned();

}  // namespace Tarnwick::Commons::Http::Internal
