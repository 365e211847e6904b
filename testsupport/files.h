// Reading the files the tests, benchmarks and fuzz harnesses are given.
#pragma once

#include <string>
#include <vector>

// Whether something exists at path.
bool fileExists(const std::string& path);
// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// The whole file as bytes, false when it cannot be opened.
bool readBytes(const std::string& path, std::vector<unsigned char>& bytes);
