// The main window's "&Method" menu: New, Open, Save and Save as. The main
// window refuses them while they would conflict with an open window, then
// calls these on the user-interface thread.
#pragma once

// 106: an empty method without a file, opened in Edit mode.
void newMethodCommand();
// 103: a method file chosen by the operator, opened in the Method window.
void openMethodCommand();
// 104: the method into its file; a method without a file goes to Save as.
void saveMethodCommand();
// 105: the method into a file chosen by the operator, named <name>.pmf.
void saveMethodAsCommand();
// Before the program ends: the method into its file, or into one chosen now
// when it has none; true when it was written.
bool saveMethodBeforeQuitting();
