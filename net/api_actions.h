// The calls of the network interface that change something: the command
// layer's actions, run on the user-interface thread between the operator's own
// (Stop on the caller's thread, at once). A refused call answers 409 with the
// text the operator would have read; a call made while the operator has a
// dialog open is refused without waiting for it.
#pragma once

#include <string>

#include "net/api_error.h"
#include "net/api_request.h"

// How long a call waits for the user-interface thread to take it.
inline constexpr int apiUiTimeoutMs = 5000;

// Any thread; waits for the user-interface thread to do the call.
ApiReply performApiCall(const ApiRequest& request);

// The text of the last refusal or device report; empty when none.
std::string lastApiError();
// A report the interface passes on as its last error (a device time-out).
void noteApiError(std::string text);
