// The bundled sample table is the one the table builder describes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/table_builder.h"
#include "tests/support/test_support.h"

using namespace dbfread;

namespace {

const std::string kSamplePath = std::string(DBFREAD_SOURCE_DIR) + "/examples/TEST.DBF";

TEST(SampleTableTest, BundledFileMatchesItsDescription) {
  // DBFREAD_WRITE_SAMPLE=1 writes the file anew from the description.
  if (const char* write = std::getenv("DBFREAD_WRITE_SAMPLE"); write && std::string(write) == "1") {
    std::ofstream(kSamplePath, std::ios::binary) << tableBytes(sampleTableLayout());
  }
  EXPECT_EQ(readFile(kSamplePath), tableBytes(sampleTableLayout()));
}

}  // namespace
