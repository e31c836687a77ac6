#pragma once

// Whether the desktop has programs of its own for file dialogs (zenity or kdialog on the PATH),
// found by looking at the PATH's folders, without starting a program. Pass it as the "native"
// choice of every juce::FileChooser: where neither program is there, the framework would learn
// it by starting `which` twice from a child it forks and waiting up to a minute for each, on the
// message thread, and a forked child of a process with many threads can hang before it runs the
// program (the sanitizer build's allocator does). With this answer false it starts nothing and
// shows its own dialog, which is what it would have shown.
bool desktopFileDialogsAvailable();

// Whether an executable regular file of that name stands in one of the folders of a PATH value.
bool programOnPath(const char* name, const char* pathValue);
