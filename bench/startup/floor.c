/* Prints "{}" with one write: the least a process that loads the plugin's
 * shared libraries can do. */
#include <unistd.h>

int main(void) { return write(STDOUT_FILENO, "{}", 2) == 2 ? 0 : 1; }
