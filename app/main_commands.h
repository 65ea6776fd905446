// The main window's commands 100 to 111 with their refusals.
#pragma once

void runMainCommand(int command);
