// FakeChildren is header-only; this unit keeps the support library's one-file-per-fake
// layout.
#include "fake_children.h"
