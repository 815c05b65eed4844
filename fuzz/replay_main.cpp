// Runs a fuzz target over files and folders of inputs, without libFuzzer:
// how the targets are built by every toolchain and run in the test suite.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

namespace {

bool replay(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	std::size_t count = 0;
	for (int i = 1; i < argc; i++) {
		const std::filesystem::path arg(argv[i]);
		std::error_code ec;
		if (std::filesystem::is_directory(arg, ec)) {
			for (const auto &entry : std::filesystem::directory_iterator(arg, ec)) {
				if (!entry.is_regular_file() || !replay(entry.path())) {
					(void)std::fprintf(stderr, "replay: cannot read %s\n", entry.path().c_str());
					return 1;
				}
				count++;
			}
		} else if (replay(arg)) {
			count++;
		} else {
			(void)std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
			return 1;
		}
	}
	std::printf("replay: %zu inputs, all passed\n", count);
	return count > 0 ? 0 : 1;
}
