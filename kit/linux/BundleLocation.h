#pragma once

#include <string>

// <bundle>/Contents/Resources of the bundle holding this library, found from one of the
// library's own addresses: the library is <bundle>/Contents/<architecture>/<name>.so. Empty when
// the library's path cannot be had. Any thread but audio (it reads the file system).
std::string BundleResourceFolder();
