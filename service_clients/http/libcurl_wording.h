#pragma once
// Which libcurl versions' wording the handler relies on. Internal to the
// HTTP transport and its tests.

namespace Tarnwick::Commons::Http::Internal {

// Whether the running libcurl is one whose wording the tests pin: its
// messages about the bytes it drops after a reply ("Excess found",
// "Leftovers after chunking"), which the handler watches only on such a
// version, and the failure texts the tests quote, which they check only
// there. Checked once.
bool LibcurlWordingIsPinned();

}  // namespace Tarnwick::Commons::Http::Internal
