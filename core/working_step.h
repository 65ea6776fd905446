// The core's working step: the row being run or edited, decoded.
#pragma once

// Fills core.workingStep from row r (0..98) of the loaded method; also sets
// core.currentFlowUlPerSec.
void decodeRow(int r);
// Rewrites all five fields of row r (0..98) from core.workingStep.
void encodeRow(int r);
// Compacts the loaded method (compactMethod), leaving the working step at its
// first row as it was before, as the Method window has always found it.
void compactLoadedMethod();
