// xtra-host end to end, in process, against the test plug-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/temp_file.h"
#include "platform/xtra_host/script.h"
#include "platform/xtra_host/session.h"
#include "platform/xtra_host/test_png.h"

namespace platform::xtra_host {
namespace {

const std::string kXtra = XTRA_HOST_TEST_XTRA;

// The exit status and the lines of each stream in order; how lines of the two streams interleaved
// is not kept.
struct RunResult {
  int status = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// Runs the host inside the test process with sinks that collect lines instead of printing them.
RunResult RunArgs(const std::vector<std::string>& args) {
  RunResult run;
  run.status = RunXtraHost(
      args, [&](const std::string& line) { run.out.push_back(line); },
      [&](const std::string& line) { run.err.push_back(line); });
  return run;
}

// Puts the script in a temporary file and passes its path after the options, then removes the file
// whatever the status was.
RunResult RunScript(const std::string& script, std::vector<std::string> options = {}) {
  const std::string path = base::CreateTempFile("xhs");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the host opens it.
  std::ofstream(path) << script;
  options.push_back(path);
  RunResult run = RunArgs(options);
  std::remove(path.c_str());
  return run;
}

TEST(XtraHostRunTest, ListsTheClassRecords) {
  const RunResult run = RunArgs({"list", kXtra});
  ASSERT_EQ(run.status, kExitOk);
  // Fatal on a mismatch, because the checks below index into the vector.
  ASSERT_EQ(run.out.size(), 9u);
  EXPECT_EQ(run.out[0],
            "{1F0E2D3C-0001-4000-8000-000000000001} 0x00000001 "
            "{00000001-0000-0000-C000-000000000046} 0x00000001");
  // The same class id as the first record with a different interface id: a class has one record
  // for each interface it offers.
  EXPECT_EQ(run.out[1],
            "{1F0E2D3C-0001-4000-8000-000000000001} 0x00000001 "
            "{AC3E7803-0002-8FE5-0000-080007160DC3} 0x00000001");
  EXPECT_EQ(run.out.back(), "terminator");
}

// The plug-in's puts appear after the registration result, each as key, type and value; bytes
// print as hex in memory order.
TEST(XtraHostRunTest, RegistersAndPrintsEachPut) {
  const RunResult run = RunArgs({"register", kXtra});
  ASSERT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.out, (std::vector<std::string>{
                         "register {1F0E2D3C-0001-4000-8000-000000000001} = 0x00000000",
                         "symbolString text \"TestAsset\"", "actorType long 1",
                         "assetCaps bytes 1a000000", "unload ok"}));
}

// Drives members and sprites through one long script and compares the whole output at once, so an
// extra, missing or reordered line fails the test.
TEST(XtraHostRunTest, RunsAScriptOfHostCalls) {
  const std::string dir = base::TempDirectory();
  const std::string props = dir + "/m.props", png = dir + "/stage.png";
  const std::string thumb = dir + "/thumb.png";
  // The order carries the test. Colour 255 is saved before m is set to 65280, so a reload that
  // works must bring 255 back; the cut copy is tried first and must fail. Member n is then made
  // from the same saved file, and its colour shows that the file alone carries the state.
  const RunResult run = RunScript(
      "load " + kXtra +
          "\n"
          "member m testasset\n"
          "rect m\n"
          "get m color\n"
          "set m color 255\n"
          "get m nothing\n"
          "call m say \"hello there\"\n"
          "call m pair 1.5 #Sym\n"
          "get m stale\n"
          "save m " + props + "\n"
          "save m " + props + ".cut 5\n"
          "set m color 65280\n"
          "reload m " + props + ".cut\n"
          "reload m " + props + "\n"
          "member-in n TestAsset " + props + "\n"
          "get n color\n"
          "sprite s m\n"
          "sprite t n 0 0 2 2\n"
          "frame\n"
          "call m broadcast\n"
          "call m refresh\n"
          "call s redraw\n"
          "event s 1 5 6\n"
          "mouse-move t 1 1\n"
          "get s lastevent\n"
          "play\n"
          "wait s lastevent 16\n"
          "info m\n"
          "reply m 4.4 7\n"
          "props m\n"
          "thumb m 4 2 " + thumb + "\n"
          "png " + png + "\n"
          "remove t\n");
  // A failing status prints the first error line, which usually says more than the number.
  EXPECT_EQ(run.status, kExitOk) << (run.err.empty() ? "" : run.err[0]);
  // Colours print as decimal RGB numbers: 16711680 is 0xFF0000 and 255 is 0x0000FF, the same
  // values the pixel checks use. The script asks for neither "alive 0" nor the unload line; they
  // come from the end of the run.
  const std::vector<std::string> expected = {
      "loaded " + kXtra,
      "type TestAsset",
      "rect m 0 0 20 40",
      "get m color = 16711680",
      "changed m 2",
      "set m color = ok",
      "get m nothing = error 0x800407D5",
      "message \"hello there\"",
      "call m say = ok",
      "call m pair = [1.5, #Sym]",
      "get m stale = void",
      "save m 8 = 0x00000000",
      "save m 8 = 0x80040103",
      "changed m 2",
      "set m color = ok",
      // The cut file holds 5 bytes: reading 8 meets its end.
      "reload m = 0x80040104",
      "reload m = 0x00000000",
      "get n color = 255",
      "sprite s caps=240,2,2,2",
      "sprite t caps=240,2,2,2",
      "sprite-op s 1",
      "sprite-op t 1",
      "send m 3",
      "notify s 3 = 0x800407EE",
      "call m broadcast = ok",
      "refresh m",
      "call m refresh = ok",
      "redraw s",
      "call s redraw = ok",
      "event s 1 handled=1",
      "event t 25 handled=0",
      "get s lastevent = 1",
      "wait s lastevent = 16",
      "info m events=\"No events\\n\" events2=\"No events\\n\" name=\"TestXtra\"",
      "lingo gotReply 4 7",
      "reply m = 0x00000000",
      "dialog \"Props\" -> 0",
      "props m changed=2",
      "thumb m = 0x00000000",
      "png " + thumb + " 4x2",
      "png " + png + " 640x480",
      "alive 0",
      "unload " + kXtra + " ok",
  };
  EXPECT_EQ(run.out, expected);

  // The stage: white, member m's sprite (255 after the reload) centred, n's at the corner.
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(png, &image, &error)) << error;
  // Captures the image by reference, so once the thumbnail is read into the same object this reads
  // the thumbnail.
  const auto rgb = [&](uint32_t x, uint32_t y) { return PngPixel(image, x, y); };
  EXPECT_EQ(rgb(0, 0), 0x0000FFu);
  // Sprite t covers columns and rows 0 and 1, so this is the first pixel diagonally outside it.
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  // The rectangle 0 0 20 40 reads top, left, bottom, right, so m is 40 wide and 20 high. Centred
  // on 640x480 it starts at (640 - 40) / 2 = 300 and (480 - 20) / 2 = 230.
  EXPECT_EQ(rgb(300, 230), 0x0000FFu);  // (300..340) x (230..250)
  // One pixel left of the sprite; the next check is one pixel right of its last row, so a shift
  // either way shows.
  EXPECT_EQ(rgb(299, 230), 0xFFFFFFu);
  EXPECT_EQ(rgb(340, 249), 0xFFFFFFu);
  ASSERT_TRUE(platform::base::ReadPng(thumb, &image, &error)) << error;
  EXPECT_EQ(rgb(0, 0), 0x0000FFu);
  EXPECT_EQ(rgb(1, 0), 0xFFFFFFu);
}

// Covers answers queued ahead of a dialog, the behaviour once the queue is empty, and a child
// window drawn on the stage.
TEST(XtraHostRunTest, DialogsFileAnswersAndChildWindows) {
  const std::string png = base::TempDirectory() + "/child.png";
  // Each dialog line queues the steps for one dialog and each file line one path. The calls that
  // follow use them up in order, so the repeated ask, pick and open calls run with nothing queued.
  const RunResult run = RunScript("load " + kXtra +
                                  "\n"
                                  "member m TestAsset\n"
                                  "sprite s m 10 10 20 10\n"
                                  "frame\n"
                                  "call s child\n"
                                  "png " + png + "\n"
                                  "dialog check:102 ok\n"
                                  "call m ask\n"
                                  "dialog cancel\n"
                                  "call m ask\n"
                                  "call m ask\n"
                                  "dialog check:102\n"
                                  "call m ask\n"
                                  "dialog text:3=a click:2\n"
                                  "call m ask\n"
                                  "file /movies/a.avi\n"
                                  "call m pick\n"
                                  "call m pick\n"
                                  "dialog uncheck:103 text:104=typed ok\n"
                                  "call m ask\n"
                                  "file /clips/b.avi\n"
                                  "call m open\n"
                                  "call m open\n",
                                  {"--size", "40x30"});
  EXPECT_EQ(run.status, kExitOk);
  // Skips the lines for the load, the type, the sprite and its first frame, which other tests
  // check.
  const std::vector<std::string> tail(run.out.begin() + 4, run.out.end());
  // The list from ask starts with the dialog's result. The other parts follow the steps: check:102
  // turns 101 into 102, uncheck:103 turns the third number into 0, and text:104=typed replaces
  // "text".
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "call s child = ok", "png " + png + " 40x30",
                      "dialog \"Pick\" -> 1", "call m ask = [1, 102, 1, \"text\"]",
                      "dialog \"Pick\" -> 2", "call m ask = [2, 101, 1, \"text\"]",
                      // No answer queued: the default button.
                      "dialog \"Pick\" -> 1", "call m ask = [1, 101, 1, \"text\"]",
                      // Steps that run out close the dialog.
                      "dialog \"Pick\" -> unanswered", "call m ask = [0, 102, 1, \"text\"]",
                      // An id the dialog lacks changes nothing.
                      "dialog \"Pick\" -> 2", "call m ask = [2, 101, 1, \"text\"]",
                      "file-dialog \"Select a Movie File:\" -> \"/movies/a.avi\"",
                      "call m pick = \"/movies/a.avi\"",
                      "file-dialog \"Select a Movie File:\" -> cancel",
                      "call m pick = \"\"",
                      "dialog \"Pick\" -> 1", "call m ask = [1, 101, 0, \"typed\"]",
                      "file-dialog \"Open Clip\" -> \"/clips/b.avi\"",
                      "call m open = \"/clips/b.avi\"",
                      "file-dialog \"Open Clip\" -> cancel",
                      "call m open = \"\"",
                      "alive 0", "unload " + kXtra + " ok"}));
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(png, &image, &error)) << error;
  EXPECT_EQ(PngPixel(image, 10, 10), 0x00FF00u);  // the child window over the sprite
  // The sprite at 10,10 is 20 wide and 10 high, so 29,19 is its last pixel and 30,19 the first one
  // outside.
  EXPECT_EQ(PngPixel(image, 29, 19), 0x00FF00u);
  EXPECT_EQ(PngPixel(image, 30, 19), 0xFFFFFFu);
}

// Covers where a file name is looked up, how inks and colours reach a sprite, cue timing, and
// images saved from a sprite.
TEST(XtraHostRunTest, MoviesInksImagesCuesAndLocateRequests) {
  const std::string dir = base::TempDirectory() + "/xtra-host-movie";
  std::filesystem::create_directories(dir + "/movie");
  std::filesystem::create_directories(dir + "/extra");
  // A single byte is enough for the lookups, which need the files to exist; as a movie it is no
  // use, and the import below is expected to fail.
  std::ofstream(dir + "/movie/in-movie.avi") << "x";
  std::ofstream(dir + "/extra/in-extra.avi") << "x";
  const std::string image = dir + "/image.png";
  // The first locate runs before any movie folder is set, so the same call fails once and then
  // succeeds. One answer is queued for gone.avi and two calls ask for it, which shows that an
  // answer serves a single request.
  const RunResult run = RunScript("load " + kXtra +
                                  "\n"
                                  "member m TestAsset\n"
                                  "sprite s m 0 0 4 4\n"
                                  "call s locate in-movie.avi\n"
                                  "movie " + dir + "/movie\n"
                                  "call s locate in-movie.avi\n"
                                  "call s locate @/in-movie.avi\n"
                                  "call s locate in-extra.avi\n"
                                  "locate /elsewhere/gone.avi\n"
                                  "call s locate gone.avi\n"
                                  "call s locate gone.avi\n"
                                  "ink s 36 112233 445566\n"
                                  "frame\n"
                                  "get s ink\n"
                                  "get s back\n"
                                  "run 80\n"
                                  "call s cue\n"
                                  "save-image s " + image + "\n"
                                  "import m " + dir + "/movie/in-movie.avi\n"
                                  "dialog png:" + dir + "/props.png at:5,5\n"
                                  "props m\n",
                                  {"--search", dir + "/extra"});
  EXPECT_EQ(run.status, kExitOk) << (run.err.empty() ? "" : run.err[0]);
  // Skips the lines for the load, the type and the sprite.
  const std::vector<std::string> tail(run.out.begin() + 3, run.out.end());
  // Names resolve in the movie folder, with or without the leading "@/", and in the --search
  // folder. The back colour given as 445566 is hex and comes back as decimal 4478310. At 25 frames
  // a second a frame lasts 40 ms, so run 80 covers two frames and the cue is stamped @80.
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                // No movie yet: asked, and nothing queued answers.
                "locate \"in-movie.avi\" -> cancel", "call s locate = error 0x80040102",
                "call s locate = \"" + dir + "/movie/in-movie.avi\"",
                "call s locate = \"" + dir + "/movie/in-movie.avi\"",
                "call s locate = \"" + dir + "/extra/in-extra.avi\"",
                "locate \"gone.avi\" -> \"/elsewhere/gone.avi\"",
                "call s locate = \"/elsewhere/gone.avi\"",
                "locate \"gone.avi\" -> cancel", "call s locate = error 0x80040102",
                "sprite-op s 1", "get s ink = 36", "get s back = 4478310",
                // The stage clock after 80 ms at 25 frames a second.
                "cue s 3 1500 \"half way\" @80", "call s cue = ok",
                "save-image s " + image + " 2x2", "import m = 0x80040004",
                // The member's owner-drawn dialog plays the steps: its picture, then a
                // click that accepts it.
                "png " + dir + "/props.png 60x33", "dialog \"Props\" -> 1",
                "props m changed=2", "alive 0",
                "unload " + kXtra + " ok"}));
  platform::base::PngImage png;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(image, &png, &error)) << error;
  // Upright: the image's last row comes first.
  EXPECT_EQ(PngPixel(png, 0, 0), 0x0000FFu);
  // The four pixels all differ, so flipped rows, mirrored columns or exchanged colour channels
  // each fail at least one check.
  EXPECT_EQ(PngPixel(png, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(PngPixel(png, 0, 1), 0xFF0000u);
  EXPECT_EQ(PngPixel(png, 1, 1), 0x00FF00u);
  ASSERT_TRUE(platform::base::ReadPng(dir + "/props.png", &png, &error)) << error;
  // The middle of the 60x33 picture, away from any border.
  EXPECT_EQ(PngPixel(png, 30, 16), 0xFF0000u);  // the member's colour
  std::filesystem::remove_all(dir);
}

// Each kind of failure has its own status, and each scripted case must also leave a message on the
// error stream.
TEST(XtraHostRunTest, ExitStatuses) {
  struct Case {
    const char* name;
    std::string script;
    int status;
    const char* last;  // the last output line, or null for none
  };
  // libm.so.6 is a real library without the plug-in's entry points, and it must give the same
  // status as a missing one. The wait asks for a value that does not come and allows it 0 time, so
  // the case ends without a delay.
  const Case kCases[] = {
      {"script error", "load " + kXtra + "\nbogus\n", kExitBadInput, nullptr},
      {"no library", "load /nonexistent/libnothing.so\n", kExitNoLibrary, "alive 0"},
      {"no entries", "load libm.so.6\n", kExitNoLibrary, "alive 0"},
      {"wait runs out",
       "load " + kXtra + "\nmember m TestAsset\nsprite s m\nwait s lastevent 99 0\n", kExitTimeout,
       nullptr},
      {"png fails", "png /nonexistent/dir/x.png\n", kExitWriteFailed, "alive 0"},
  };
  for (const Case& c : kCases) {
    // Names the case in any failure inside the loop, since the cases share the same checks.
    SCOPED_TRACE(c.name);
    const RunResult run = RunScript(c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_FALSE(run.err.empty());
    // Where this is null the last line is left unchecked; elsewhere "alive 0" shows that the run
    // still closed down in order after the failure.
    if (c.last) {
      ASSERT_FALSE(run.out.empty());
      EXPECT_EQ(run.out.back(), c.last);
    }
  }
  EXPECT_EQ(RunArgs({"--fps", "0", "x"}).status, kExitBadInput);
  EXPECT_EQ(RunArgs({"list", "/nonexistent/lib.so"}).status, kExitNoLibrary);
}

// What it cannot read as a script, or must not overwrite, is refused with a message and a
// failing status, the file left as it was.
TEST(XtraHostRunTest, RefusesWhatItCannotReadOrMustNotOverwrite) {
  const std::string dir = base::TempDirectory() + "/xtra-host-refusals";
  // Clears what an interrupted earlier run may have left, so the check that dir/none does not
  // exist starts from a known state.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A folder cannot be read as a file, and /dev/zero never reaches an end, so the host has to stop
  // reading by itself. The one message must name the path.
  for (const std::string& script : {dir, std::string("/dev/zero")}) {
    SCOPED_TRACE(script);
    const RunResult run = RunArgs({script});
    EXPECT_EQ(run.status, kExitBadInput);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_NE(run.err[0].find(script), std::string::npos) << run.err[0];
  }
  // A picture that is there, a folder and a folder that is not there: no save goes there.
  const std::string picture = dir + "/keep.png";
  // The length is given because the bytes contain zeros: built from the pointer alone, the string
  // would end after the 8-byte PNG signature.
  const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(picture, std::ios::binary) << kPicture;
  for (const std::string& target : {picture, dir, dir + "/none/m.props"}) {
    SCOPED_TRACE(target);
    // The load and the member succeed, so the status and the last error line belong to the save.
    const RunResult run =
        RunScript("load " + kXtra + "\nmember m TestAsset\nsave m " + target + "\n");
    EXPECT_EQ(run.status, kExitWriteFailed);
    ASSERT_FALSE(run.err.empty());
    EXPECT_NE(run.err.back().find("save m"), std::string::npos) << run.err.back();
  }
  // Stream-buffer iterators deliver raw bytes without skipping whitespace, so the comparison
  // covers the whole file, including its length.
  std::ifstream kept(picture, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), kPicture);
  // The refused save must not have created the missing folder on the way.
  EXPECT_FALSE(std::filesystem::exists(dir + "/none"));
  // Bytes that are no text reach the message escaped: no terminal control gets through.
  const RunResult noise = RunScript("\x1b[2J\x07\xff\x01 x\n");
  EXPECT_EQ(noise.status, kExitBadInput);
  ASSERT_EQ(noise.err.size(), 1u);
  // The cast matters where char is signed: a byte such as 0xC3 would compare as negative and fail
  // without being a control character.
  for (const char c : noise.err[0]) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << noise.err[0];
  std::filesystem::remove_all(dir);
}

// --timeout bounds the reading of the script too: a pipe no one writes ends the run with
// --timeout's status (the program itself, as the alarm ends the process).
TEST(XtraHostRunTest, TimeoutEndsAScriptThatNeverComes) {
  // Nothing opens the fifo for writing, so a plain open for reading blocks until something
  // interrupts it.
  const std::string fifo = base::TempDirectory() + "/xtra-host-silent-fifo";
  ::unlink(fifo.c_str());
  // mkfifo fails on an existing name, which is why any leftover is unlinked first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Between fork and exec the child makes only direct system calls. If the exec fails, _exit
  // leaves with 127 without running the test program's exit handlers or flushing its copied
  // buffers.
  if (child == 0) {
    // Keeps the program's own output out of the test log.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(XTRA_HOST_PROGRAM, XTRA_HOST_PROGRAM, "--timeout", "1", fifo.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::unlink(fifo.c_str());
  // The exit status has meaning only after a normal exit. This also requires the timeout to end in
  // an exit: death by the alarm signal itself would fail here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitTimeout);
}

}  // namespace
}  // namespace platform::xtra_host
