// Every run of the tests keeps its state (the user's disk key) in a folder of its own, made before
// the first test and removed after the last, so that no test reads or writes the user's real home,
// and neither do the programs the tests start, which inherit the setting.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class PrivateStateFolder {
 public:
  PrivateStateFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kavrun2-test-state-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("kavrun2_tests: cannot make a state folder");
      std::exit(1);
    }
    folder_ = pattern;
    ::setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }
  ~PrivateStateFolder() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  PrivateStateFolder(const PrivateStateFolder&) = delete;
  PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;

 private:
  std::string folder_;
};

const PrivateStateFolder kPrivateState;

}  // namespace
