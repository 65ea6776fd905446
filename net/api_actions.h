// The calls of the network interface that change something, done on the
// user-interface thread through the windows' own controls and commands, as
// an operator would, so every refusal of theirs holds: a refused call answers
// 409 with the text the operator would have read.
#pragma once

#include <string>

#include "net/api_error.h"
#include "net/api_request.h"

// Any thread; waits for the user-interface thread to do the call.
ApiReply performApiCall(const ApiRequest& request);

// The text of the last refusal or device report; empty when none.
std::string lastApiError();
// A report the interface passes on as its last error (a device time-out).
void noteApiError(std::string text);
