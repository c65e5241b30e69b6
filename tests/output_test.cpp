// What gaugepanel writes reaches its place whole or not at all: standard
// output that cannot be written is a failure that says so; a picture, an
// animation or a folder of frames is written beside its place and put there
// only when complete, so that a failure or an interrupt leaves what stood there
// and no temporary beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "panel/core/formats/whole_file.h"
#include "tests/support/gaugepanel_runner.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using zavran::testing_support::gaugepanel;
using zavran::testing_support::gaugepanel_command;
using zavran::testing_support::on_a_terminal;
using zavran::testing_support::Result;

const std::string examples = std::string(ZAVRAN_SOURCE_DIR) + "/examples/";

// Every command whose output goes to a device that takes none fails with one
// line naming standard output and the system's reason.
TEST(Output, ACommandThatCannotWriteStandardOutputFails) {
  std::string many_shows = "place Airspeed\n";
  for (int i = 0; i < 200; ++i) many_shows += "tick\nshow\n";
  const struct {
    const char* name;
    std::string arguments;
    std::string input;
  } commands[] = {
      {"list", "list", ""},
      {"list --json", "list --json", ""},
      {"tokens", "tokens", ""},
      {"tokens --json", "tokens --json", ""},
      {"describe", "describe --gauge Airspeed", ""},
      {"describe --json", "describe --gauge Airspeed --json", ""},
      {"verify", "verify", ""},
      {"windows", "windows --panel " + examples + "panel.cfg", ""},
      {"windows --json", "windows --panel " + examples + "panel.cfg --json", ""},
      {"state", "state --gauge Airspeed", ""},
      {"run", "run -", "place Airspeed\nshow\n"},
      {"run, its shows past a buffer's size", "run -", many_shows},
      {"render to standard output", "render --gauge Airspeed -o -", ""},
      {"help", "help", ""},
      {"help for a command", "help render", ""},
      {"--help", "render --help", ""},
      {"--version", "--version", ""},
  };
  for (const auto& c : commands) {
    const Result r = gaugepanel(c.arguments, c.input, "/dev/full");
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err, "gaugepanel: cannot write standard output: No space left on device\n") << c.name;
  }
}

TEST(Output, RenderRefusesToWriteAPictureToATerminal) {
  const Result r = on_a_terminal(gaugepanel_command("render --gauge Airspeed -o -"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("render -o -: standard output is a terminal; redirect it to a file or a pipe"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("PNG"), std::string::npos) << "no picture on the terminal";
}

// An earlier run's outputs in a folder of the test's own, and what the folder holds.
class Outputs : public zavran::testing_support::InAFolder {
 protected:
  // Every file below the folder with its bytes, folders as "/".
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      const std::string name = fs::relative(entry.path(), directory).string();
      if (entry.is_directory()) {
        found[name] = "/";
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      found[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
  }

  // An earlier run's outputs: a picture, an animation, a folder of frames with
  // a file of the user's own beside them.
  void lay_out_earlier_outputs() {
    std::ofstream(directory / "still.png") << "an earlier picture";
    std::ofstream(directory / "run.webp") << "an earlier animation";
    fs::create_directory(directory / "frames");
    std::ofstream(directory / "frames" / "frame-0001.png") << "an earlier frame";
    std::ofstream(directory / "frames" / "frame-0002.png") << "an earlier frame";
    std::ofstream(directory / "frames" / "notes.txt") << "the user's own";
    std::ofstream(directory / "script") << script;
  }

  std::string path(const std::string& name) const { return (directory / name).string(); }

  std::string script;
};

using WholeOutputs = Outputs;

// A render whose scenario fails part way leaves every earlier output as it was,
// and nothing beside it.
TEST_F(WholeOutputs, AFailedRenderLeavesWhatWasThere) {
  script = "tick\ntick\ntick\nfly away\ntick\n";  // fails at its fourth line, after frame 3
  lay_out_earlier_outputs();
  const auto before = contents();
  const struct {
    const char* name;
    std::string arguments;
  } renders[] = {
      {"a picture", "-o " + path("still.png")},
      {"an animation", "--frames 5 -o " + path("run.webp")},
      {"a folder of frames", "--frames 5 -o " + path("frames/")},
      {"a folder of frames, named without its slash's folder", "--frames 5 -o " + path("frames") + "/"},
  };
  for (const auto& c : renders) {
    const Result r = gaugepanel("render --gauge Airspeed --script " + path("script") + " " + c.arguments);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find("script:4: unknown command 'fly'"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(contents(), before) << c.name;
  }
}

// A render that succeeds puts its output in place whole: the folder's earlier
// frames are gone, the user's file stays, and no temporary is left.
TEST_F(WholeOutputs, ARenderReplacesWhatWasThereWhole) {
  script = "tick\n";
  lay_out_earlier_outputs();
  for (const std::string& arguments :
       {"-o " + path("still.png"), "--frames 1 -o " + path("run.webp"), "--frames 1 -o " + path("frames/")}) {
    const Result r = gaugepanel("render --gauge Airspeed --script " + path("script") + " " + arguments);
    ASSERT_EQ(r.status, 0) << arguments << ": " << r.err;
  }
  auto after = contents();
  EXPECT_EQ(after["still.png"].substr(1, 3), "PNG");
  EXPECT_EQ(after["run.webp"].substr(0, 4), "RIFF");
  EXPECT_EQ(after["frames/frame-0001.png"].substr(1, 3), "PNG");
  EXPECT_EQ(after["frames/notes.txt"], "the user's own");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"frames", "frames/frame-0001.png", "frames/notes.txt", "run.webp",
                                             "script", "still.png"}));
}

// A render interrupted while it works leaves every earlier output as it was
// and no temporary: it is stopped once it has shown a frame's state, and a
// scenario of many show lines into a pipe nobody reads keeps it from ending
// before the signal comes.
TEST_F(WholeOutputs, AnInterruptedRenderLeavesWhatWasThere) {
  for (int i = 0; i < 1000; ++i) script += "tick\nshow\n";
  lay_out_earlier_outputs();
  const auto before = contents();
  const struct {
    const char* name;
    std::string arguments;
    int signal;
  } renders[] = {
      {"a picture, by Ctrl-C", "-o " + path("still.png"), SIGINT},
      {"an animation, by Ctrl-C", "--frames 1000 -o " + path("run.webp"), SIGINT},
      {"a folder of frames, by Ctrl-C", "--frames 1000 -o " + path("frames/"), SIGINT},
      {"a folder of frames, terminated", "--frames 1000 -o " + path("frames/"), SIGTERM},
  };
  for (const auto& c : renders) {
    int shows[2];
    ASSERT_EQ(pipe(shows), 0);
    const std::string command =
        gaugepanel_command("render --gauge Airspeed --script " + path("script") + " " + c.arguments) + " 2>/dev/null";
    const pid_t child = fork();
    if (child == 0) {
      dup2(shows[1], STDOUT_FILENO);
      close(shows[0]);
      close(shows[1]);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(shows[1]);
    // The first show came after the first frame was drawn and written.
    char first;
    ASSERT_EQ(read(shows[0], &first, 1), 1) << c.name;
    EXPECT_EQ(first, '{') << c.name;
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(directory))
      temporaries += entry.path().filename().string().ends_with(".tmp");
    EXPECT_EQ(temporaries, 1u) << c.name << ": the output is being written beside its place";
    kill(child, c.signal);
    int raw = 0;
    waitpid(child, &raw, 0);
    close(shows[0]);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << c.name << ": ended by its signal";
    EXPECT_EQ(contents(), before) << c.name;
  }
}

// The writer every output goes through, on its own: the bytes land whole, the
// mode of the file replaced is kept, and a write refused says why.
TEST_F(Outputs, AFileIsWrittenWholeOrNotAtAll) {
  const std::string file = path("file.txt");
  zavran::panel::write_file_whole(file, std::string_view("first"));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  zavran::panel::write_file_whole(file, std::string_view("second"));
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"file.txt", "second"}}));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    zavran::panel::WholeFile given_up(file);
    given_up.write(std::string_view("third, not committed"));
  }
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"file.txt", "second"}}));

  std::ofstream(directory / "plain") << "a file";
  const struct {
    const char* name;
    std::string path;
    std::string says;
  } refusals[] = {
      {"a missing folder", path("none/file.txt"),
       path("none/file.txt") + ": the folder '" + path("none") + "' is missing"},
      {"a file for a folder", path("plain/file.txt"), "'" + path("plain") + "' is not a folder"},
      {"a folder for the file", directory.string(), ": is a folder"},
  };
  // A folder that holds the one the program stands in is not swapped out from under it.
  const fs::path here = fs::current_path();
  fs::current_path(directory);
  for (const std::string& folder : {std::string("./"), directory.string() + "/", directory.parent_path().string() + "/"}) {
    try {
      zavran::panel::WholeFolder swapped(folder);
      ADD_FAILURE() << folder << ": taken";
    } catch (const zavran::panel::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(": holds the current folder"), std::string::npos) << e.what();
    }
  }
  fs::current_path(here);
  for (const auto& r : refusals) {
    try {
      zavran::panel::write_file_whole(r.path, std::string_view("bytes"));
      ADD_FAILURE() << r.name << ": written";
    } catch (const zavran::panel::WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.name << ": " << e.what();
    }
  }
}

// The progress line shows on a terminal alone, never with --quiet: frames
// show theirs at once, other work once it has run its wait (set here to none,
// or to an hour that short work never reaches). A progress line is cleared
// when the work is done.
TEST_F(Outputs, ProgressShowsOnATerminalAlone) {
  script = "tick\ntick\n";
  lay_out_earlier_outputs();
  const std::string frames = "render --gauge Airspeed --frames 3 -o " + path("run.webp");
  const std::string run = "run " + path("script") + " >/dev/null";
  const struct {
    const char* name;
    bool on_a_terminal;
    std::string line;                // the arguments, after any environment
    std::vector<std::string> shows;  // empty: no progress at all
  } cases[] = {
      {"frames on a terminal", true, frames, {"\rframe 1 of 3, ", " elapsed, ", "\rframe 3 of 3, ", " left"}},
      {"frames on a terminal, quiet", true, frames + " --quiet", {}},
      {"frames elsewhere", false, frames, {}},
      {"a run past its wait", true, "GAUGEPANEL_PROGRESS_AFTER=0 " + run, {"\rline 2 of 2, ", " elapsed"}},
      {"a run past its wait, quiet", true, "GAUGEPANEL_PROGRESS_AFTER=0 " + run + " --quiet", {}},
      {"a run within its wait", true, "GAUGEPANEL_PROGRESS_AFTER=3600 " + run, {}},
  };
  for (const auto& c : cases) {
    const std::size_t split = c.line.find(' ');
    const bool environment = c.line.find('=') < split;
    const std::string command = (environment ? c.line.substr(0, split + 1) : "") +
                                gaugepanel_command(environment ? c.line.substr(split + 1) : c.line);
    const Result r = c.on_a_terminal ? on_a_terminal(command) : gaugepanel(c.line);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
    const std::string shown = c.on_a_terminal ? r.out : r.err;
    for (const std::string& words : c.shows) EXPECT_NE(shown.find(words), std::string::npos) << c.name << ": " << shown;
    if (c.shows.empty()) {
      EXPECT_EQ(shown, "") << c.name;
    } else {
      // Cleared: the last line drawn is blanked out and the cursor is back at its start.
      EXPECT_EQ(shown.back(), '\r') << c.name;
      const std::size_t blank = shown.rfind('\r', shown.size() - 2);
      EXPECT_EQ(shown.find_first_not_of(' ', blank + 1), shown.size() - 1) << c.name << ": " << shown;
    }
  }
}

}  // namespace
