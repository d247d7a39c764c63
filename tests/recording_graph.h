#pragma once
// A wrapper in front of the graphics kernel that notes every call made
// through graph::Calls, for tests of the order of the calls.

#include <string>
#include <vector>

#include "graph/graph.h"

namespace fakes {

/// While it exists, each call through graph::Calls adds one line
/// "Name(args)" to `calls` and then goes on to the kernel. One at a time.
class RecordingGraph {
 public:
  RecordingGraph();
  ~RecordingGraph();
  RecordingGraph(const RecordingGraph&) = delete;
  RecordingGraph& operator=(const RecordingGraph&) = delete;

  std::vector<std::string> calls;

 private:
  graph::GraphCalls saved_;
};

}  // namespace fakes
