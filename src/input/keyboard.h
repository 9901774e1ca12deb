// The keyboard device as the rest of the host sees it.
#pragma once

// Every held key is released (a resume, a message box).
void keyboardReleaseAll();
