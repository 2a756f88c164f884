#pragma once

/// The unattended run without any window, for a start without a desktop (a
/// scheduled start from cron has no display): every unit of the node store is
/// synchronised, the log lines and then the summary line go to standard
/// output as UTF-8, and the run log file is written as by the window's run.
/// Starts wxWidgets' console classes only, never the window toolkit. Returns
/// the process's exit status, -1 like the window's unattended run.
int runHeadless(int argc, char** argv);

/// Removes what saves of the node store and the settings file left in the
/// data folder when they were stopped (temporary files of this program's
/// naming only). Called once at start-up, in every mode.
void removeStaleSaveFiles();

/// caldrissync --remove-task: removes the scheduled start task if it starts
/// this executable (the uninstaller runs it before it deletes the program),
/// and says in one line on standard output what it found. Exit status 0
/// when no task of this copy is left, 1 when one may be.
int removeOwnTask();
