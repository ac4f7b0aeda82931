// Keeps the library non-empty until its first component lands.
namespace Tarnwick::Commons::Http {
int kServiceClientsPlaceholder = 0;
}
