// The engine's entry point: serves the line protocol on standard input and output.
#include "server/commands.h"

int main()
{
    return server::serve();
}
