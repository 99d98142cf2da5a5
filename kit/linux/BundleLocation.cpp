#include "kit/linux/BundleLocation.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace
{
// The folder holding the file at path, without a trailing slash; empty when path has none.
std::string ParentFolder(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0)
    return std::string();
  return path.substr(0, slash);
}
} // namespace

std::string BundleResourceFolder()
{
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&BundleResourceFolder), &info) || !info.dli_fname)
    return std::string();
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved))
    return std::string();
  const std::string contents = ParentFolder(ParentFolder(resolved));
  return contents.empty() ? std::string() : contents + "/Resources";
}
