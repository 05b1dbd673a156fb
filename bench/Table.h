#pragma once

namespace bench {

int RunTable(int argc, char** argv);
// The process a first-frame measurement starts: opens the window, draws one
// frame and prints when it was presented.
int FirstFrameChild();

}  // namespace bench
