// The toolkit's own labels on Windows: a message box whose buttons carry
// labels of the program's own (useRussianLabels) is drawn by wxWidgets with
// them, as a task dialog or as a message box relabelled while it opens, so
// nothing more is needed here.
#include "ui/russian_labels.h"

void useToolkitLabels() {
}
