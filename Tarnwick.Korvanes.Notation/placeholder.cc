// Keeps the library non-empty until its first component lands.
namespace Tarnwick::Korvanes::Notation {
int kNotationPlaceholder = 0;
}
