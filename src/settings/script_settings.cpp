#include "settings/script_settings.h"

namespace brivet {

ScriptSettings script_settings;
TimeOfDay alarm_time;

void reset_script_settings() {
  script_settings = ScriptSettings{};
  alarm_time = TimeOfDay{};
}

}  // namespace brivet
