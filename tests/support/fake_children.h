// Child programs for unit tests: records what would have been run and answers with a
// chosen result. Used by the local-command and server tests.
#pragma once

#include <vector>

#include "platform/children.h"

namespace brivet {

class FakeChildren : public Children {
 public:
  ChildResult result{true, 0};
  std::vector<ChildRequest> runs;

  ChildResult run(const ChildRequest& request) override {
    runs.push_back(request);
    return result;
  }
};

}  // namespace brivet
