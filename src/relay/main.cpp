// velkarn: run between the mailbox's export and import; takes no arguments.
#include "relay/relay_main.hpp"

int main() {
    return velkarn::relay_main();
}
