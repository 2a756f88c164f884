// On Windows the program changes none of the toolkit's own labels beyond
// wxWidgets' translations.
#include "ui/russian_labels.h"

void useToolkitLabels() {
}
