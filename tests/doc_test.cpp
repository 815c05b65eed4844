// The documentation's examples, run: every "$ " line in a fenced block of
// the README and of exemples/README.md is a shell command run from a folder
// that looks like the repository after a build, and the "> " lines right
// after it continue it, as a shell shows a command typed over several
// lines; the lines after those, up to the next command or the end of the
// block, are what it must print. A time line matches by its shape, and
// "$ echo $?" is the previous command's exit status. The examples' README
// as installed runs the same way from a folder that looks like the
// installed one.

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct example {
	std::string command;
	std::vector<std::string> expected;
	int line; // in the markdown file
};

std::vector<example> examples_in(const fs::path &markdown)
{
	std::ifstream in(markdown);
	std::vector<example> out;
	std::string text;
	bool in_block = false;
	bool after_command = false; // output lines belong to a command of their block
	std::size_t indent = 0;     // of the block's fence, as in a list item
	for (int line = 1; std::getline(in, text); line++) {
		const std::size_t first = text.find_first_not_of(' ');
		if (first != std::string::npos && text.compare(first, 3, "```") == 0) {
			in_block = !in_block;
			indent = first;
			after_command = false;
			continue;
		}
		if (!in_block)
			continue;
		text.erase(0, std::min(indent, first == std::string::npos ? text.size() : first));
		if (text.rfind("$ ", 0) == 0) {
			out.push_back({text.substr(2), {}, line});
			after_command = true;
		} else if (after_command && out.back().expected.empty() && text.rfind("> ", 0) == 0) {
			out.back().command += "\n" + text.substr(2);
		} else if (after_command) {
			out.back().expected.push_back(text);
		}
	}
	return out;
}

#ifdef VST_TOOL_LAUNCHER
// A shell word that stands for text exactly.
std::string quoted(const std::string &text)
{
	std::string out = "'";
	for (char c : text)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}
#endif

// The tool under test at `at`. It calls itself `name` when one is given
// (a tool found on the PATH), else by the path it was started by.
void place_tool(const fs::path &at, const char *name)
{
#ifdef VST_TOOL_LAUNCHER
	// A cross build's tool runs through its launcher, which keeps the name
	// the examples invoke it by: qemu-user's -0, or ld.so's --argv0 when
	// the target's loader runs natively. A script found on the PATH is
	// started by its full path, hence the name given.
#ifdef VST_LAUNCHER_LOADER
	const std::string keep_name = " --argv0 ";
#else
	const std::string keep_name = " -0 ";
#endif
	std::string script = "#!/bin/sh\nexec";
	for (const char *word : {VST_TOOL_LAUNCHER})
		script.append(" ").append(quoted(word));
	script.append(keep_name).append(name != nullptr ? quoted(name) : "\"$0\"");
	script.append(" ").append(quoted(VST_TOOL)).append(" \"$@\"\n");
	std::ofstream(at) << script;
	fs::permissions(at, fs::perms::owner_all);
#else
	(void)name; // the shell passes the name a command was typed with
	fs::create_symlink(VST_TOOL, at);
#endif
}

// The examples run where ./build/vector_search_thread is the tool under
// test and exemples/ the repository's own.
class Docs : public testing::Test {
protected:
	fs::path root;
	fs::path cwd;         // where the commands run: root unless a test moves it
	fs::path path_first;  // searched first for commands, when not empty

	void SetUp() override
	{
		root = make_temp_dir("doc");
		ASSERT_FALSE(root.empty());
		cwd = root;
		fs::create_directory(root / "build");
		place_tool(root / "build" / "vector_search_thread", nullptr);
		fs::create_directory_symlink(fs::path(VST_SOURCE_DIR) / "exemples", root / "exemples");
	}
	void TearDown() override { EXPECT_TRUE(remove_temp_dir(root)); }

	// stdout of `sh -c command` in cwd, and its exit status.
	std::string run(const std::string &command, int *status)
	{
		std::string full = "cd '" + cwd.string() + "' && ";
		if (!path_first.empty())
			full += "PATH='" + path_first.string() + "':\"$PATH\" && ";
		full += command;
		// The examples are shell command lines: a shell is what runs them.
		FILE *p = popen(full.c_str(), "r"); // NOLINT(cert-env33-c)
		if (p == nullptr)
			return "popen failed";
		std::string out;
		char buf[4096];
		for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
			out.append(buf, n);
		const int ws = pclose(p);
		*status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
		return out;
	}

	void check_file(const fs::path &markdown, std::size_t at_least)
	{
		const std::vector<example> examples = examples_in(markdown);
		ASSERT_GE(examples.size(), at_least) << markdown;
		static const std::regex time_line("Temps d'exécution: [0-9]+s [0-9]{1,6}us");
		int last_status = -1;
		for (const example &ex : examples) {
			SCOPED_TRACE(markdown.filename().string() + ":" + std::to_string(ex.line) +
			    ": " + ex.command);
			if (ex.command == "echo $?") {
				ASSERT_EQ(ex.expected.size(), 1U);
				EXPECT_EQ(std::to_string(last_status), ex.expected[0]);
				continue;
			}
			const std::string out = run(ex.command, &last_status);
			std::vector<std::string> lines;
			std::istringstream split(out);
			for (std::string l; std::getline(split, l);)
				lines.push_back(l);
			ASSERT_EQ(lines.size(), ex.expected.size()) << out;
			for (std::size_t i = 0; i < lines.size(); i++) {
				if (std::regex_match(ex.expected[i], time_line))
					EXPECT_TRUE(std::regex_match(lines[i], time_line)) << lines[i];
				else
					EXPECT_EQ(lines[i], ex.expected[i]);
			}
		}
	}
};

// In exemples/README.md, the first block after a "## `name.txt`" heading
// that runs nothing shows that file, byte for byte.
TEST_F(Docs, ExamplesFolderShowsTheFilesAsTheyAre)
{
	const fs::path dir = fs::path(VST_SOURCE_DIR) / "exemples";
	std::ifstream in(dir / "README.md");
	static const std::regex heading("## `([a-z-]+\\.txt)`.*");
	std::string text;
	std::string file;   // shown by the next plain block
	std::string shown;
	bool in_block = false;
	bool runs = false;
	int checked = 0;
	while (std::getline(in, text)) {
		std::smatch m;
		if (!in_block && std::regex_match(text, m, heading)) {
			file = m[1];
		} else if (text.rfind("```", 0) == 0) {
			if (in_block && !runs && !file.empty()) {
				std::ifstream f(dir / file, std::ios::binary);
				std::stringstream content;
				content << f.rdbuf();
				EXPECT_EQ(shown, content.str()) << file;
				checked++;
				file.clear();
			}
			in_block = !in_block;
			shown.clear();
			runs = false;
		} else if (in_block) {
			runs = runs || text.rfind("$ ", 0) == 0;
			shown += text + "\n";
		}
	}
	EXPECT_GE(checked, 4);
}

TEST_F(Docs, ExamplesFolderIsRight)
{
	check_file(fs::path(VST_SOURCE_DIR) / "exemples" / "README.md", 12);
}

TEST_F(Docs, ReadmeIsRight)
{
	check_file(fs::path(VST_SOURCE_DIR) / "README.md", 12);
}

// The examples' README as installed beside the lists: run from there, the
// tool found on the PATH under its own name.
TEST_F(Docs, InstalledExamplesAreRight)
{
	const fs::path bin = root / "usr" / "bin";
	const fs::path examples = root / "usr" / "share" / "doc" / "vector-search-thread" / "examples";
	fs::create_directories(bin);
	fs::create_directories(examples);
	place_tool(bin / "vector_search_thread", "vector_search_thread");
	for (const fs::directory_entry &e : fs::directory_iterator(fs::path(VST_SOURCE_DIR) / "exemples"))
		if (e.path().filename() != "README.md")
			fs::create_symlink(e.path(), examples / e.path().filename());
	cwd = examples;
	path_first = bin;
	check_file(VST_INSTALLED_EXAMPLES_README, 12);
}

} // namespace
