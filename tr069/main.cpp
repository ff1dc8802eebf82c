/* Tessaly, the TR-069 client: the program's entry. */
#include "client/client.h"

int main(int argc, char **argv)
{
    return client_main(argc, argv);
}
