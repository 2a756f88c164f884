#pragma once

/// Makes the labels that wxWidgets and the toolkit give their own buttons
/// and message boxes ("OK", "Cancel", "Open", ...) read in Russian on every
/// machine, whatever its language: wxWidgets' Russian catalog, built into
/// the program, answers wxWidgets' translations, message boxes are given
/// its labels instead of the system's, and on GTK the toolkit's stock
/// buttons take their labels from it too. What the system draws itself
/// beyond that (the file chooser's texts, Windows' own dialogs) stays in
/// the system's language. Called once at start-up, before any window is
/// made.
void useRussianLabels();

/// The toolkit's part of useRussianLabels (ui/russian_labels_<toolkit>.cpp):
/// on GTK its stock buttons take wxWidgets' labels.
void useToolkitLabels();
