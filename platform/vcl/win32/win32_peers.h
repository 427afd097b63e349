// The peers that tie the framework's controls to native windows.
#pragma once

class TForm;

// Makes the native window of the form and of every control on it and
// attaches their peers.
void win32_attach(TForm& form);
// Removes the peers (and with them the native windows) of the form and its controls.
void win32_detach(TForm& form);
