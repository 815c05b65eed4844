// A fresh folder under /tmp for one test, and its removal with everything
// in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Empty when no folder could be made.
inline std::string make_temp_dir(const char *name)
{
	std::string tmpl = std::string("/tmp/vst-") + name + "-XXXXXX";
	return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// False when something could not be removed.
inline bool remove_temp_dir(const std::string &dir)
{
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
	return !ec;
}
