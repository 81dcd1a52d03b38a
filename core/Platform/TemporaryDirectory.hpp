#pragma once

namespace brenmoor::TemporaryDirectory {

// A relative TMPDIR names another folder in every working directory: a run
// started in the script's folder would look for its files elsewhere. Made
// absolute against the folder the program starts in, before any thread or
// child exists (it rewrites the environment).
void makeEnvironmentAbsolute();

}  // namespace brenmoor::TemporaryDirectory
