// Storage of the program-wide state record; zero until start-up clears it again.
#include "state/ProgramState.h"

ProgramState programState;
