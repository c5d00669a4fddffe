// The program's entry: takes nothing from the command line or the environment.
#include "shell/Program.h"

int main()
{
    startProgram();
    runMainLoop();
}
