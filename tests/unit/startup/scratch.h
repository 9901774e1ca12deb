// A scratch data folder that the test runs in, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/zv-startup-XXXXXX";
    path_ = mkdtemp(pattern);
    char previous[4096];
    previous_ = getcwd(previous, sizeof previous);
    EXPECT_EQ(chdir(path_.c_str()), 0);
  }
  ~ScratchFolder() {
    // The working directory belongs to the whole process, so it is restored before the folder is
    // removed; later tests then start in an existing one.
    EXPECT_EQ(chdir(previous_.c_str()), 0);
    std::string command = "rm -rf '" + path_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  void touch(const char* name) const {
    FILE* file = fopen((path_ + "/" + name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};
