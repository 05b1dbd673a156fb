// Compiled by the test Build.AWarningFailsTheBuild with the project's own
// flags: the unused variable must stop the build, not pass as a warning.
int Probe() {
  int unused = 0;
  return 1;
}
