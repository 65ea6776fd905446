// The lamp the Method and Test windows light. While no wire leads to the pump
// (none open, or its device hung up) no lamp is lit: a green Ready beside a
// pump that cannot hear would say what nobody knows.
#pragma once

// A LampState value, or 0 for none. UI thread.
[[nodiscard]] int shownLampState();
