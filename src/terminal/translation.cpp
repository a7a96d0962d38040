#include "terminal/translation.h"

namespace brivet {

InputTranslation input_translation;

}  // namespace brivet
