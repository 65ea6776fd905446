// dosel-run --add-user NAME and --remove-user NAME: the users of the remote
// interfaces in the start directory's users file. The password is read from
// the terminal without echo (twice), or as one line of standard input; it is
// never taken from the command line. The exit code.
#pragma once

#include <string>

int addUser(const std::string& directory, const std::string& name);
int removeUser(const std::string& directory, const std::string& name);
