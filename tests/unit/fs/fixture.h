// Scratch folders standing for the ROM and RAM folders, with the File
// device started and the application's error state recording.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <ruq/file.h>

#include "fs/fs.h"

namespace fstest {

// Host-side helpers that do not go through the file layer.
void writeHost(const std::string& path, const std::string& bytes);
// The content, or "<missing>".
std::string readHost(const std::string& path);
bool existsHost(const std::string& path);
void makeHostDirectory(const std::string& path);
void removeTree(const std::string& path);

class Drives : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything read through the File API from an open file, in binary.
  static std::string readAll(ruqFile* file);
  // The whole content of a file as the File API reads it, or "<missing>".
  static std::string readThroughApi(const char* path, const char* mode = "rb");

  std::string scratch;  // holds rom/, ram/ and anything else a test needs
  std::string rom;
  std::string ram;
};

}  // namespace fstest
