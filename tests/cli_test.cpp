// The built tool, run as a user runs it: arguments, files, pipes and limits
// in; standard output, standard error and exit status checked.

#include <gtest/gtest.h>

#include "case_share.h"
#include "emulated_faults.h"
#include "temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string tool = VST_TOOL;
const std::string examples = VST_EXAMPLES;
// What a cross build runs the tool through, and how it hands on the name
// the tool is invoked by and the variables meant for the tool.
enum class launch {
	direct,   // the kernel runs the tool itself
	emulator, // qemu-user: -0 NAME, -E VAR=value
	loader,   // the target's ld.so, run natively: --argv0 NAME
};
#if defined(VST_LAUNCHER_QEMU)
constexpr launch launched_by = launch::emulator;
#elif defined(VST_LAUNCHER_LOADER)
constexpr launch launched_by = launch::loader;
#else
constexpr launch launched_by = launch::direct;
#endif
#ifdef VST_TOOL_LAUNCHER
const std::vector<std::string> launcher = {VST_TOOL_LAUNCHER};
#else
const std::vector<std::string> launcher;
#endif

enum class out_to { capture, dev_full, closed };

struct run_opts {
	std::optional<std::string> stdin_data; // through a pipe
	out_to out = out_to::capture;
	rlim_t as_limit = RLIM_INFINITY;
	rlim_t stack_limit = 0; // 0: inherited
	std::vector<std::pair<std::string, std::string>> env; // set in the child
	std::string cwd; // the child's working folder, when not the test's
};

struct result {
	std::string out, err;
	int status = -1; // exit status, or 1000 + signal
};

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

void redirect(const char *path, int to)
{
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0 || dup2(fd, to) != to)
		_exit(126);
	if (fd != to)
		close(fd);
}

class Cli : public testing::Test {
protected:
	std::string dir;

	void SetUp() override
	{
		dir = make_temp_dir("cli");
		ASSERT_FALSE(dir.empty());
	}
	void TearDown() override { EXPECT_TRUE(remove_temp_dir(dir)); }

	std::string write_file(const std::string &name, const std::string &text)
	{
		std::string path = dir + "/" + name;
		std::ofstream(path, std::ios::binary) << text;
		return path;
	}

	// argv[0] is given explicitly: the tool must echo it as invoked.
	result run(const std::vector<std::string> &argv, const run_opts &o = {})
	{
		const std::string out_path = dir + "/stdout";
		const std::string err_path = dir + "/stderr";
		std::string program = tool;
		std::vector<std::string> command = argv;
		std::vector<std::pair<std::string, std::string>> env = o.env;
		if (launched_by != launch::direct) {
			program = launcher.front();
			command = launcher;
			if (launched_by == launch::emulator) {
				// qemu-user's -0 hands the tool the argv[0] given here,
				// and -E the variables meant for the tool alone: a foreign
				// LD_PRELOAD would make the emulator's own loader complain.
				for (const auto &[name, value] : env) {
					command.emplace_back("-E");
					command.emplace_back(name).append("=").append(value);
				}
				env.clear();
				command.insert(command.end(), {"-0", argv[0], tool});
			} else {
				// The loader becomes the tool's own process: the variables
				// stay in its environment, LD_PRELOAD included, and its
				// --argv0 keeps the name given here.
				command.insert(command.end(), {"--argv0", argv[0], tool});
			}
			command.insert(command.end(), argv.begin() + 1, argv.end());
		}
		int in_pipe[2] = {-1, -1};
		if (o.stdin_data && pipe(in_pipe) != 0)
			std::abort();
		const pid_t pid = fork();
		if (pid == 0) {
			if (o.stdin_data) {
				dup2(in_pipe[0], 0);
				close(in_pipe[0]);
				close(in_pipe[1]);
			}
			redirect(err_path.c_str(), 2);
			if (o.out == out_to::closed)
				close(1);
			else
				redirect(o.out == out_to::dev_full ? "/dev/full" : out_path.c_str(), 1);
			if (o.as_limit != RLIM_INFINITY) {
				const rlimit as{o.as_limit, o.as_limit};
				setrlimit(RLIMIT_AS, &as);
			}
			if (o.stack_limit != 0) {
				const rlimit st{o.stack_limit, o.stack_limit};
				setrlimit(RLIMIT_STACK, &st);
			}
			for (const auto &[name, value] : env)
				setenv(name.c_str(), value.c_str(), 1);
			if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
				_exit(126);
			std::vector<char *> args;
			args.reserve(command.size() + 1);
			for (const std::string &a : command)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execvp(program.c_str(), args.data());
			_exit(127);
		}
		if (o.stdin_data) {
			close(in_pipe[0]);
			// The tool may stop reading early: a write then fails, it
			// does not kill the test.
			if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
				std::abort();
			const std::string &d = *o.stdin_data;
			for (size_t done = 0; done < d.size();) {
				const ssize_t n = write(in_pipe[1], d.data() + done, d.size() - done);
				if (n <= 0)
					break;
				done += static_cast<size_t>(n);
			}
			close(in_pipe[1]);
		}
		int ws = 0;
		waitpid(pid, &ws, 0);
		result r;
		r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
		if (o.out == out_to::capture)
			r.out = slurp(out_path);
		r.err = slurp(err_path);
		return r;
	}

	result search(const std::string &path, const std::string &value, const run_opts &o = {})
	{
		return run({"vector_search_thread", path, value}, o);
	}
};

// Sanitizers reserve terabytes of shadow memory, so no address-space limit
// fits, and want their runtime loaded first, before any preloaded library.
#ifdef VST_SANITIZED
#define SKIP_UNDER_SANITIZERS() \
	GTEST_SKIP() << "a sanitizer build takes no address-space limit and no preloaded library"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// A cross build may run these tests themselves under qemu-user, which
// answers their setrlimit() on the address space or the stack with success
// but ignores it, as it would bind the emulator too: such cases prove
// nothing. Through a native dynamic loader the limits hold, and they run.
#ifdef VST_EMULATED
#define SKIP_WITHOUT_ADDRESS_LIMIT() \
	GTEST_SKIP() << "qemu-user ignores setrlimit(RLIMIT_AS / RLIMIT_STACK), which this case needs"
#else
#define SKIP_WITHOUT_ADDRESS_LIMIT() (void)0
#endif

// True when cutting by bytes from a file of size bytes takes a whole page of
// the host away: 4 KiB, the smallest a Linux host has. A cut case that needs
// no fault, and takes no such page away, runs under qemu all the same.
bool loses_a_host_page(std::size_t size, long long by)
{
	constexpr std::size_t host_page = 4096;
	const std::size_t kept = by >= static_cast<long long>(size) ? 0 : size - static_cast<std::size_t>(by);
	return (kept + host_page - 1) / host_page < (size + host_page - 1) / host_page;
}

// The time line, then the index line; returns the index, or fails.
int32_t reported_index(const result &r)
{
	static const std::regex report("Temps d'exécution: [0-9]+s [0-9]{1,6}us\n(-?[0-9]+)\n");
	std::smatch m;
	EXPECT_TRUE(std::regex_match(r.out, m, report)) << '"' << r.out << '"';
	EXPECT_EQ(r.status, 1) << "a finished search exits 1";
	EXPECT_EQ(r.err, "");
	return m.empty() ? -2 : std::stoi(m[1]);
}

void expect_failure(const result &r, const std::string &line)
{
	EXPECT_EQ(r.out, line + "\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 255);
}

TEST_F(Cli, TheSampleListFindsFiveAtFour)
{
	EXPECT_EQ(reported_index(search(examples + "/liste.txt", "5")), 4);
	EXPECT_EQ(reported_index(search(examples + "/liste.txt", "7")), 0);
	EXPECT_EQ(reported_index(search(examples + "/liste.txt", "2")), 5);
	EXPECT_EQ(reported_index(search(examples + "/liste.txt", "8")), -1);
}

TEST_F(Cli, WrongArgumentCountPrintsUsageWithTheNameAsInvoked)
{
	const std::string list = examples + "/liste.txt";
	const std::vector<std::vector<std::string>> calls = {
	    {"vector_search_thread"},
	    {"./build/vector_search_thread", list},
	    {"/some/other name", list, "5", "extra"},
	};
	for (const auto &argv : calls)
		expect_failure(run(argv), "usage: " + argv[0] + " <fichier> <valeur>");
}

// What the options do, each call next to what it gives. The usage line
// stays the one wrong calls have always had; "-5" is a value, never an
// option; a call of two words that is wrong as options means what it
// always meant, a search in a file of that name.
TEST_F(Cli, TheOptionsTable)
{
	// One 11-character line: whole lines read 5 at index 2, the default
	// rule reads a 0 there and 5 at index 3.
	const std::string list = write_file("l.txt", "4\n1\n-2147483648\n5\n-5\n");
	write_file("-l", "2\n8\n9\n");
	write_file("-h", "2\n8\n9\n");
	write_file("--", "2\n8\n9\n");
	write_file("-named", "2\n8\n9\n");
	enum class out { index, help, version, usage, open_error };
	struct option_case {
		std::vector<std::string> args;
		out gives;
		int index; // for out::index
	};
	const option_case cases[] = {
	    {{"l.txt", "5"}, out::index, 3},
	    {{"-l", "l.txt", "5"}, out::index, 2},
	    {{"--lignes-entieres", "l.txt", "5"}, out::index, 2},
	    {{"-l", "l.txt", "-2147483648"}, out::index, 1},
	    {{"l.txt", "-2147483648"}, out::index, 1},
	    {{"l.txt", "-5"}, out::index, -1},
	    {{"-l", "l.txt", "-5"}, out::index, 3},
	    {{"-l", "-l", "l.txt", "5"}, out::index, 2},
	    {{"--", "l.txt", "5"}, out::index, 3},
	    {{"-l", "--", "-named", "9"}, out::index, 1},
	    {{"-named", "9"}, out::index, 1},
	    // Two words that are no call with options: a search, as always.
	    {{"-l", "9"}, out::index, 1},
	    {{"-h", "8"}, out::index, 0},
	    {{"--", "9"}, out::index, 1},
	    {{"-V", "9"}, out::open_error, 0},
	    {{"-l", "l.txt"}, out::index, -1},
	    {{"-h", "-V"}, out::index, -1},
	    {{"-h"}, out::help, 0},
	    {{"--help"}, out::help, 0},
	    {{"-l", "-h"}, out::help, 0},
	    {{"-V"}, out::version, 0},
	    {{"--version"}, out::version, 0},
	    {{}, out::usage, 0},
	    {{"l.txt"}, out::usage, 0},
	    {{"-l", "l.txt", "5", "6"}, out::usage, 0},
	    {{"-x", "l.txt", "5"}, out::usage, 0},
	    {{"l.txt", "-l", "5"}, out::usage, 0},
	    {{"-h", "-V", "-l"}, out::usage, 0},
	    {{"-h", "l.txt", "5"}, out::usage, 0},
	    {{"--verifier"}, out::usage, 0},
	    {{"--verifier", "l.txt", "5"}, out::usage, 0},
	    {{"--verifier", "l.txt", "--verifier", "l.txt"}, out::usage, 0},
	    {{"--help=1"}, out::usage, 0},
	};
	static const std::regex version("vector_search_thread [0-9]+\\.[0-9]+\\.[0-9]+\n");
	for (const option_case &c : cases) {
		std::vector<std::string> argv = {"vector_search_thread"};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		SCOPED_TRACE(testing::PrintToString(c.args));
		run_opts o;
		o.cwd = dir;
		const result r = run(argv, o);
		switch (c.gives) {
		case out::index:
			EXPECT_EQ(reported_index(r), c.index);
			break;
		case out::help:
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.out.rfind("usage: vector_search_thread [-l] <fichier> <valeur>\n", 0), 0U)
			    << r.out;
			for (const char *part : {"--lignes-entieres", "--verifier", "--version", "255",
			         "man vector_search_thread"})
				EXPECT_NE(r.out.find(part), std::string::npos) << part;
			EXPECT_EQ(r.err, "");
			break;
		case out::version:
			EXPECT_EQ(r.status, 0);
			EXPECT_TRUE(std::regex_match(r.out, version)) << r.out;
			EXPECT_EQ(r.out, "vector_search_thread " VST_VERSION "\n");
			EXPECT_EQ(r.err, "");
			break;
		case out::usage:
			expect_failure(r, "usage: vector_search_thread <fichier> <valeur>");
			break;
		case out::open_error:
			expect_failure(r, "Erreur à l'ouverture du fichier");
			break;
		}
	}
}

// The check's verdict in its exit status and its last line; a file that
// does not open or read fails as a search does.
TEST_F(Cli, TheCheckSaysWhetherTheRulesAgree)
{
	struct check_case {
		const char *what;
		std::string text;
		int status;
		const char *says; // a line of the report
	};
	const check_case cases[] = {
	    {"short lines", "3\n1\n2\n3\n", 0, "Les deux règles lisent les mêmes entrées.\n"},
	    {"an empty file", "", 0, "Nombre d'entrées annoncé : 0 ; lignes d'entrées : 0\n"},
	    {"an 11-character line", "3\n1\n-2147483648\n5\n", 1, "Lignes de 11 caractères : 1, à la ligne 3\n"},
	    {"an 11-character line past the count", "2\n1\n2\n-2147483648\n", 0,
	        "Les deux règles lisent les mêmes entrées.\n"},
	    {"a longer line", "2\n123456789012345\n7\n", 1,
	        "Lignes de plus de 11 caractères : 1, à la ligne 2\n"},
	    {"a byte order mark", "\xEF\xBB\xBF" "2\n1\n2\n", 1,
	        "Indicateur d'ordre des octets UTF-8 (BOM) en tête : oui\n"},
	    {"a byte order mark over an empty list", "\xEF\xBB\xBF" "0\n", 0,
	        "Nombre d'entrées annoncé : 0 ; lignes d'entrées : 0\n"},
	    {"old Mac line ends", "3\r1\r2\r3\r", 0, "Retours chariot seuls, sans saut de ligne : 4, la première à la ligne 1\n"},
	    {"Windows line ends", "2\r\n1000000000\r\n5\r\n", 1, "Entrées lues : 2 par la règle par défaut, 2 en lignes entières\n"},
	    {"beyond int32", "2\n99999999999\n-2147483649\n", 1,
	        "Lignes dont le nombre dépasse les entiers signés sur 32 bits : 2, la première à la ligne 2\n"},
	    {"fewer lines than declared", "5\n1\n2\n", 0, "Nombre d'entrées annoncé : 5 ; lignes d'entrées : 2\n"},
	    {"zeros on eleven characters, which agree by chance", "2\n00000000000\n0\n", 0,
	        "Les deux règles lisent les mêmes entrées.\n"},
	};
	for (const check_case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string list = write_file("c.txt", c.text);
		const result r = run({"vector_search_thread", "--verifier", list});
		EXPECT_EQ(r.status, c.status) << r.out;
		EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
		EXPECT_EQ(r.err, "");
		run_opts piped;
		piped.stdin_data = c.text;
		EXPECT_EQ(run({"vector_search_thread", "--verifier", "/dev/stdin"}, piped).out, r.out)
		    << "through a pipe";
	}
	expect_failure(run({"vector_search_thread", "--verifier", dir + "/none.txt"}),
	    "Erreur à l'ouverture du fichier");
	expect_failure(run({"vector_search_thread", "--verifier", dir}), "Erreur à l'ouverture du fichier");
}

TEST_F(Cli, UnopenablePathsPrintTheOpenError)
{
	expect_failure(search(dir + "/missing.txt", "5"), "Erreur à l'ouverture du fichier");
	expect_failure(search(dir, "5"), "Erreur à l'ouverture du fichier");
	expect_failure(search("", "5"), "Erreur à l'ouverture du fichier");
}

TEST_F(Cli, AReadFailurePrintsTheReadError)
{
	// Reading a process's own memory at address 0 fails with EIO.
	expect_failure(search("/proc/self/mem", "5"), "Erreur à la lecture du fichier");
}

TEST_F(Cli, AReadFailureInTheMiddleOfTheFilePrintsTheReadError)
{
	// Sanitizer runtimes insist on being loaded first: no preloading there.
	SKIP_UNDER_SANITIZERS();
	std::string text = "3000000\n";
	for (int i = 0; i < 3000000; i++)
		text += std::to_string(i * 13 - 7) + "\n";
	// A regular file is mapped, not read: a pipe goes through read(2).
	// Before the first byte; after the first window (64 KiB, the header's);
	// after an odd count.
	for (const char *after : {"0", "65536", "10000001"}) {
		run_opts o;
		o.stdin_data = text;
		o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_FAIL_READ_AFTER", after}};
		expect_failure(search("/dev/stdin", "-7", o), "Erreur à la lecture du fichier");
	}
	// The shim itself lets a whole input through.
	run_opts o;
	o.stdin_data = text;
	o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_FAIL_READ_AFTER", "100000000"}};
	EXPECT_EQ(reported_index(search("/dev/stdin", "-7", o)), 0);
}

// A line of the fault shim's log (VST_LOG): what happened, and two numbers
// whose meaning depends on it.
struct shim_event {
	long long a;
	long long b;
};

std::vector<shim_event> shim_events(const std::string &log, const std::string &what)
{
	std::istringstream lines(slurp(log));
	std::vector<shim_event> events;
	std::string name;
	shim_event e{};
	while (lines >> name >> e.a >> e.b)
		if (name == what)
			events.push_back(e);
	return events;
}

// count entries, 1 to count in turn: no 0 anywhere, so that a search for 0
// finds only zeros that were never in the file.
std::string counting_list(int count, int declared)
{
	std::string text = std::to_string(declared) + "\n";
	for (int i = 1; i <= count; i++)
		text += std::to_string(i) + "\n";
	return text;
}

// How much of the file the cut takes away.
enum class cut { bytes, half, past_declared };

struct cut_case {
	const char *what;
	int entries;
	int declared;
	cut how;
	long long bytes; // with cut::bytes: how many go
	const char *value;
	int want; // the index, or -2: the read error
	bool faults; // whole pages go missing: the guard must see the fault
	bool grow_back = false; // once the first window is read, to its size, with a hole
};

// Another program cuts the list file short right after the tool has mapped
// it: the answer comes from bytes the file held, or it is the read error.
TEST_F(Cli, AFileCutWhileItLoadsGivesTheTruthOrTheReadError)
{
	SKIP_UNDER_SANITIZERS();
	const cut_case cases[] = {
	    // Inside the last page: the bytes past the new end read as zeros.
	    {"one window, cut inside its last page", 1000, 1000, cut::bytes, 1500, "0", -2, false},
	    {"one window, the last line's newline cut", 1000, 1000, cut::bytes, 1, "0", -2, false},
	    {"one window, the last line cut", 1000, 1000, cut::bytes, 2, "0", -2, false},
	    {"many windows, the last page cut", 3000000, 3000000, cut::bytes, 1500, "0", -2, true},
	    {"cut to nothing", 3000000, 3000000, cut::bytes, 1LL << 40, "5", -2, true},
	    {"cut in the middle, entries still due", 3000000, 3000000, cut::half, 0, "0", -2, true},
	    // Grown back, the file ends where it did, but what was read from
	    // its missing pages never was the file's: the header read as 0.
	    {"cut to nothing, then grown back", 3000000, 3000000, cut::bytes, 1LL << 40, "5", -2, true,
	        true},
	    // Every entry needed lies before the cut: the answer stands.
	    {"ten entries, cut far past them", 1000000, 10, cut::half, 0, "7", 6, true},
	    {"ten entries, cut right after them", 1000000, 10, cut::past_declared, 0, "10", 9, false},
	};
	for (const cut_case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string text = counting_list(c.entries, c.declared);
		long long by = c.bytes;
		if (c.how == cut::half)
			by = static_cast<long long>(text.size() / 2);
		else if (c.how == cut::past_declared)
			by = static_cast<long long>(text.size() - counting_list(c.declared, c.declared).size());
		if (emulated_faults_astray != nullptr && (c.faults || loses_a_host_page(text.size(), by))) {
			std::printf("skipped here: %s\n", emulated_faults_astray);
			continue;
		}
		const std::string list = write_file("cut.txt", text);
		run_opts o;
		o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_CUT_BY", std::to_string(by)}};
		if (c.grow_back)
			o.env.emplace_back("VST_GROW_BACK", "1");
		const result r = search(list, c.value, o);
		if (c.want == -2)
			expect_failure(r, "Erreur à la lecture du fichier");
		else
			EXPECT_EQ(reported_index(r), c.want);
		struct stat st {};
		ASSERT_EQ(stat(list.c_str(), &st), 0);
		if (!c.grow_back) {
			EXPECT_LT(st.st_size, static_cast<off_t>(text.size())) << "the shim did not cut";
		}
	}
}

// Another program appends to the list file right after the tool has opened
// it: the tool reads the file as it was then, a line half written as it
// stood, whether it maps the file or, when it cannot, reads it.
TEST_F(Cli, AFileThatGrowsWhileItLoadsIsReadAsItWasAtOpening)
{
	SKIP_UNDER_SANITIZERS();
	struct grow_case {
		const char *what;
		const char *text;
		const char *appended;
		const char *value;
		int want;
	};
	const grow_case cases[] = {
	    {"whole lines appended", "4\n1\n2\n", "3\n4\n", "2", 1},
	    {"whole lines appended, not read", "4\n1\n2\n", "3\n4\n", "4", -1},
	    {"a line half written", "3\n1\n2\n12", "34\n", "12", 2},
	    {"a line half written, its end not read", "3\n1\n2\n12", "34\n", "1234", -1},
	    {"only the header there", "3\n", "1234567\n-5\n6\n", "1234567", -1},
	    {"only the header there, no entry made up", "3\n", "1234567\n-5\n6\n", "0", -1},
	};
	const std::string log = dir + "/log";
	for (const bool mapped : {true, false}) {
		for (const grow_case &c : cases) {
			SCOPED_TRACE(std::string(c.what) + (mapped ? ", mapped" : ", read"));
			const std::string list = write_file("growing.txt", c.text);
			run_opts o;
			o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_APPEND", c.appended}, {"VST_LOG", log}};
			if (!mapped)
				o.env.emplace_back("VST_FAIL_MMAP", "1");
			(void)std::remove(log.c_str());
			EXPECT_EQ(reported_index(search(list, c.value, o)), c.want);
			EXPECT_EQ(slurp(list), std::string(c.text) + c.appended) << "the shim did not append";
			EXPECT_EQ(shim_events(log, "mmap-failed").size(), mapped ? 0U : 1U);
		}
	}
}

TEST_F(Cli, ASigbusFromAnotherProgramWhileItLoadsEndsIt)
{
	SKIP_UNDER_SANITIZERS();
	const std::string list = write_file("l.txt", counting_list(100000, 100000));
	run_opts o;
	o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_KILL_GUARDED", "1"}};
	const result r = search(list, "5", o);
	EXPECT_EQ(r.status, 1000 + SIGBUS) << r.out;
	EXPECT_EQ(r.out, "");
}

struct fallback_case {
	const char *what;
	std::vector<std::pair<std::string, std::string>> env;
	const char *event; // what the shim's log must show, or the case tests nothing
	bool needs_parts;  // only where a window is shared between threads
};

// The loader's ways around a refusal, each forced by the shim in the middle
// of a list of several windows: every one must still give the whole list,
// every entry in its place.
TEST_F(Cli, EveryFallbackGivesTheWholeList)
{
	SKIP_UNDER_SANITIZERS();
	const std::string list = write_file("l.txt", counting_list(3000000, 3000000));
	const long cores = sysconf(_SC_NPROCESSORS_ONLN);
	const fallback_case cases[] = {
	    // The helper that would parse a part: the caller parses it too.
	    {"a loading thread that cannot start", {{"VST_FAIL_THREAD", "1"}}, "pthread_create", true},
	    // read(2) from the first byte, or from where the mapped windows
	    // stopped, which is not the start of the file.
	    {"the first window cannot be mapped", {{"VST_FAIL_MMAP", "1"}}, "mmap-failed", false},
	    {"a window mid-file cannot be mapped", {{"VST_FAIL_MMAP", "2"}}, "mmap-failed", false},
	    {"a later window cannot be mapped", {{"VST_FAIL_MMAP", "3"}}, "mmap-failed", false},
	    // A part's slots: the window is parsed in place instead.
	    {"a part's slots cannot be had", {{"VST_FAIL_MALLOC_OVER", "1048576"}}, "malloc-failed", true},
	};
	// The ends and the middle, and a value no entry holds: a part lost,
	// doubled or read from zeros moves or brings one of them.
	const std::pair<const char *, int32_t> searches[] = {
	    {"1", 0}, {"1500001", 1500000}, {"3000000", 2999999}, {"0", -1}};
	const std::string log = dir + "/log";
	for (std::size_t i = 0; i < std::size(cases); i++) {
		const fallback_case &c = cases[i];
		SCOPED_TRACE(c.what);
		if (c.needs_parts && cores < 2) {
			std::printf("skipped here: one core: a window is never shared\n");
			continue;
		}
		run_opts o;
		o.env = c.env;
		o.env.emplace_back("LD_PRELOAD", VST_FAULT_SHIM);
		o.env.emplace_back("VST_LOG", log);
		for (std::size_t j = 0; j < std::size(searches); j++) {
			if (!case_taken(i, j))
				continue;
			const auto &[value, want] = searches[j];
			(void)std::remove(log.c_str());
			EXPECT_EQ(reported_index(search(list, value, o)), want) << value;
			const std::vector<shim_event> events = shim_events(log, c.event);
			const bool forced = c.event == std::string("pthread_create")
			    ? !events.empty() && events.front().b != 0 && events.size() >= 2
			    : !events.empty();
			ASSERT_TRUE(forced) << "the shim's fault never happened: the case tests nothing";
		}
	}
}

// Lists past 2 GiB and past 4 GiB, holes but for their first bytes: the
// second entry is read from the NUL bytes after "5\n", and is 0.
TEST_F(Cli, ListsPastTwoAndFourGiBLoad)
{
	for (const long long size : {3LL << 30, (4LL << 30) + 4}) {
		SCOPED_TRACE(size);
		const std::string list = write_file("sparse.txt", "2\n5\n");
		if (truncate(list.c_str(), static_cast<off_t>(size)) != 0)
			GTEST_SKIP() << "no sparse file of " << size << " bytes here";
		EXPECT_EQ(reported_index(search(list, "0")), 1);
		EXPECT_EQ(reported_index(search(list, "5")), 0);
		EXPECT_EQ(reported_index(search(list, "2")), -1);
	}
}

TEST_F(Cli, ValueArgumentFollowsAtoi)
{
	const std::string list =
	    write_file("values.txt", "7\n0\n7\n-3\n12\n42\n2147483647\n-2147483648\n");
	const std::vector<std::pair<std::string, int32_t>> cases = {
	    {"abc", 0},       {"", 0},          {"12abc", 3},    {"  7", 1},
	    {"+42", 4},       {"-3", 2},        {"99", -1},      {"99999999999999", 5},
	    {"-99999999999", 6}, {"\t-3xyz", 2}, {"- 3", 0},
	    // Saturated as their digits pass the bound, not one short of it.
	    {"-21474836470", 6}, {"-2147483647999", 6}, {"21474836470", 5},
	};
	for (const auto &[arg, want] : cases)
		EXPECT_EQ(reported_index(search(list, arg)), want) << '"' << arg << '"';
}

TEST_F(Cli, ValueInBothHalvesReportsOneOfThem)
{
	const std::string list = write_file("both.txt", "6\n1\n5\n2\n3\n5\n4\n");
	const std::set<int32_t> ok = {1, 4};
	for (int i = 0; i < 20; i++)
		EXPECT_TRUE(ok.count(reported_index(search(list, "5"))));
}

TEST_F(Cli, UnsoundListsStillGiveTrueAnswers)
{
	// Surplus lines, a short list, a negative count, an empty file and
	// 11-character lines: none may write or read outside the list.
	const std::string cases[][3] = {
	    {"3\n1\n2\n3\n4\n5\n", "5", "-1"},
	    {"3\n1\n2\n3\n4\n5\n", "3", "2"},
	    {"10\n1\n-1234567890\n3\n", "3", "3"},
	    {"10\n1\n-1234567890\n3\n", "0", "2"},
	    {"-4\n1\n2\n", "1", "-1"},
	    {"", "0", "-1"},
	    {"0\n", "0", "-1"},
	    {"3\n-2147483648\n", "0", "1"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(reported_index(search(write_file("l.txt", c[0]), c[1])), std::stoi(c[2]))
		    << '"' << c[0] << "\" / " << c[1];
}

TEST_F(Cli, HugeHeaderOverAShortFileCostsNothing)
{
	SKIP_UNDER_SANITIZERS();
	SKIP_WITHOUT_ADDRESS_LIMIT();
	run_opts o;
	o.as_limit = rlim_t{1} << 30;
	const std::string list = write_file("big.txt", "2000000000\n1\n2\n3\n");
	EXPECT_EQ(reported_index(search(list, "3", o)), 2);
	EXPECT_EQ(reported_index(search(list, "4", o)), -1);
}

TEST_F(Cli, StorageThatCannotBeObtainedIsReported)
{
	SKIP_UNDER_SANITIZERS();
	SKIP_WITHOUT_ADDRESS_LIMIT();
	// 24 million one-byte lines need 96 MB of storage; allow 64 MB in all.
	std::string text = "30000000\n";
	text.resize(text.size() + 24000000, '\n');
	const std::string list = write_file("many.txt", text);
	run_opts o;
	o.as_limit = rlim_t{64} << 20;
	expect_failure(search(list, "1", o), "Erreur d'allocation de la mémoire");
}

TEST_F(Cli, NoWorkerThreadStillSearchesEverything)
{
	SKIP_UNDER_SANITIZERS();
	SKIP_WITHOUT_ADDRESS_LIMIT();
	// With a 2 GiB stack limit every new thread asks for a 2 GiB stack,
	// which a 1 GiB address space cannot give: the worker never starts,
	// as the log of every pthread_create the tool made shows. (A 32-bit C
	// library reads 4 GiB as no limit, and gives a thread its default.)
	const std::string log = dir + "/log";
	run_opts o;
	o.as_limit = rlim_t{1} << 30;
	o.stack_limit = rlim_t{2} << 30;
	o.env = {{"LD_PRELOAD", VST_FAULT_SHIM}, {"VST_LOG", log}};
	const std::string list = examples + "/liste.txt";
	const std::pair<const char *, int32_t> cases[] = {{"7", 0}, {"9", 2}, {"5", 4}, {"6", -1}};
	for (const auto &[value, want] : cases) {
		(void)std::remove(log.c_str());
		EXPECT_EQ(reported_index(search(list, value, o)), want) << value;
		const std::vector<shim_event> starts = shim_events(log, "pthread_create");
		for (const shim_event &e : starts)
			EXPECT_NE(e.b, 0) << "a thread started: the case tests nothing";
		EXPECT_GE(starts.size(), 1U) << "the tool never tried to start its worker";
	}
}

TEST_F(Cli, ReadsStandardInputAndFifos)
{
	run_opts o;
	o.stdin_data = slurp(examples + "/liste.txt");
	EXPECT_EQ(reported_index(search("/dev/stdin", "5", o)), 4);

	const std::string fifo = dir + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const pid_t writer = fork();
	if (writer == 0) {
		// Tiny pieces: every read may end in the middle of a line.
		const int fd = open(fifo.c_str(), O_WRONLY);
		const std::string text = "4\n11\n-22\n33\n44\n";
		for (char c : text) {
			if (write(fd, &c, 1) != 1)
				_exit(1);
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		_exit(close(fd) == 0 ? 0 : 1);
	}
	EXPECT_EQ(reported_index(search(fifo, "-22")), 1);
	int ws = 0;
	waitpid(writer, &ws, 0);
	EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

TEST_F(Cli, UnwritableOutputExits255)
{
	const std::string list = examples + "/liste.txt";
	for (out_to where : {out_to::dev_full, out_to::closed}) {
		run_opts o;
		o.out = where;
		const result found = search(list, "5", o);
		EXPECT_EQ(found.status, 255);
		EXPECT_EQ(found.err, "");
		const result usage = run({"vector_search_thread"}, o);
		EXPECT_EQ(usage.status, 255);
		EXPECT_EQ(usage.err, "");
	}
}

} // namespace
