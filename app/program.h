// The program entry: the application object, the title, the wizard form and
// the message loop, with the framework's exception box around them.
#pragma once

// Runs the program with whatever renderer is installed; returns 0.
int tarnwellMain();
