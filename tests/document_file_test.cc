// A failed run leaves its output file as it was: the document is written
// beside the destination and renamed into place once complete, or written in
// place where that cannot be (a folder without write permission, a device,
// a FIFO). The built program, run by bash in a folder of its own per case.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using quilbex_test::Bytes;
using quilbex_test::Jpeg;
using quilbex_test::RunResult;
using quilbex_test::RunShell;

Bytes PhotoJpeg() {
  Jpeg j;
  j.Soi().Jfif(0, 1).Sof(0xC0, 8, 480, 640, 3).Segment(0xDA, Bytes(10, 1));
  for (int i = 0; i < 5000; ++i) j.bytes.push_back(static_cast<unsigned char>(i * 7));
  return j.Eoi().bytes;
}

const std::vector<std::string> FIXED_DATE = {"SOURCE_DATE_EPOCH=0"};

// Each case runs in a folder of its own holding photo.jpg, text.jpg (not a
// picture), doc.eps (the document of photo.jpg, from standard output) and
// old.txt (100 KB, longer than the document). The check is bash that must
// succeed afterwards; every case also checks that no file beside a
// destination (.quilbex-*) is left in the folder or below it.
class DocumentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path;
    // Others (nobody, for the cases without write permission) may enter.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  }
  std::string MakeCaseFolder(int index) {
    std::string folder = dir_ + "/case" + std::to_string(index);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    quilbex_test::WriteFile(folder + "/photo.jpg", PhotoJpeg());
    quilbex_test::WriteFile(folder + "/text.jpg", quilbex_test::ToBytes("not a picture\n"));
    quilbex_test::WriteFile(folder + "/old.txt", Bytes(100000, 'x'));
    RunResult doc = RunShell("cd \"$1\" && \"$QUILBEX\" photo.jpg > doc.eps", {folder}, FIXED_DATE);
    EXPECT_EQ(doc.status, 0);
    return folder;
  }
  quilbex_test::TempFolder folder_;
  std::string dir_;
};

const char NOT_JPEG[] =
    "Error: SOI marker not found!\nError: 'text.jpg' is not a proper JPEG file!\n";
const char NOTES[] =
    "Note on file 'photo.jpg': 640x480 pixel, 3 color components\n"
    "Note: image width exceeds height - producing landscape output!\n";
const char WRITE_ERROR[] = "quilbex: write error - exit!\n";

struct Case {
  const char* what;
  std::string script;  // $QUILBEX is the program; $AS runs as another user
  int status;
  std::string err;     // standard error exactly, unless checkErr is false
  std::string check;
  bool checkErr = true;
};

TEST_F(DocumentFile, FailedRunsLeaveTheOutputAsItWas) {
  // Root may write anywhere: the cases without write permission run the
  // program as the unprivileged user nobody instead.
  std::string as;
  bool canDropRights = true;
  if (geteuid() == 0) {
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    RunResult probe = RunShell(as + " \"$QUILBEX\" --version >/dev/null");
    canDropRights = access("/usr/bin/setpriv", X_OK) == 0 && probe.status == 0;
  }
  const std::string inode = "stat -c %i ro/out.eps > inode.txt && ";
  const std::string sameInode = " && [ \"$(cat inode.txt)\" = \"$(stat -c %i ro/out.eps)\" ]";
  const std::string readOnly =
      "mkdir ro && cp old.txt ro/out.eps && chmod 666 ro/out.eps && chmod 555 ro && ";
  const std::vector<Case> cases = {
      {"new file, umask 022", "umask 022; \"$QUILBEX\" -o new.eps photo.jpg", 0, NOTES,
       "cmp new.eps doc.eps && [ $(stat -c %a new.eps) = 644 ]"},
      {"new file, umask 077", "umask 077; \"$QUILBEX\" -o new.eps photo.jpg", 0, NOTES,
       "cmp new.eps doc.eps && [ $(stat -c %a new.eps) = 600 ]"},
      {"new file, input missing", "\"$QUILBEX\" -o new.eps missing.jpg", 1,
       "Error: couldn't read JPEG file 'missing.jpg'!\n"
       "Error: cannot read 'missing.jpg': No such file or directory!\n",
       "[ ! -e new.eps ]"},
      {"new file, not a picture", "\"$QUILBEX\" -o new.eps text.jpg", 1, NOT_JPEG,
       "[ ! -e new.eps ]"},
      {"new file, bad option", "\"$QUILBEX\" -o new.eps -x photo.jpg", 1, "",
       "[ ! -e new.eps ]", false},
      // The file-size limit makes the write fail halfway through the
      // document (the signal it sends is ignored, so the write reports it).
      {"new file, write fails", "trap '' XFSZ; ulimit -f 2; \"$QUILBEX\" -o new.eps photo.jpg", 1,
       std::string(NOTES) + WRITE_ERROR + "Error: cannot write 'new.eps': File too large!\n",
       "[ ! -e new.eps ]"},
      {"existing file, not a picture", "cp old.txt out.eps && \"$QUILBEX\" -o out.eps text.jpg",
       1, NOT_JPEG, "cmp out.eps old.txt"},
      {"existing file, write fails",
       "cp old.txt out.eps && trap '' XFSZ && ulimit -f 2 && \"$QUILBEX\" -o out.eps photo.jpg",
       1, std::string(NOTES) + WRITE_ERROR + "Error: cannot write 'out.eps': File too large!\n",
       "cmp out.eps old.txt"},
      {"existing file replaced, mode kept",
       "cp old.txt out.eps && chmod 640 out.eps && \"$QUILBEX\" -o out.eps photo.jpg", 0, NOTES,
       "cmp out.eps doc.eps && [ $(stat -c %a out.eps) = 640 ]"},
      {"symbolic link: the target is replaced",
       "mkdir sub && cp old.txt sub/target.eps && ln -s sub/target.eps link.eps && "
       "\"$QUILBEX\" -o link.eps photo.jpg",
       0, NOTES, "[ -L link.eps ] && cmp sub/target.eps doc.eps"},
      {"symbolic link, failed run",
       "cp old.txt target.eps && ln -s target.eps link.eps && \"$QUILBEX\" -o link.eps text.jpg",
       1, NOT_JPEG, "[ -L link.eps ] && cmp target.eps old.txt"},
      {"symbolic link to a missing file, failed run",
       "ln -s made.eps link.eps && \"$QUILBEX\" -o link.eps text.jpg", 1, NOT_JPEG,
       "[ -L link.eps ] && [ ! -e made.eps ]"},
      {"symbolic link to a missing file",
       "ln -s made.eps link.eps && \"$QUILBEX\" -o link.eps photo.jpg", 0, NOTES,
       "[ -L link.eps ] && cmp made.eps doc.eps"},
      {"/dev/null", "\"$QUILBEX\" -o /dev/null photo.jpg", 0, NOTES, "[ -c /dev/null ]"},
      {"/dev/null, failed run", "\"$QUILBEX\" -o /dev/null text.jpg", 1, NOT_JPEG,
       "[ -c /dev/null ]"},
      {"/dev/stdout into a file", "\"$QUILBEX\" -o /dev/stdout photo.jpg > std.eps", 0, NOTES,
       "cmp std.eps doc.eps"},
      {"FIFO",
       "mkfifo pipe.eps && { cat pipe.eps > got.eps & } && "
       "\"$QUILBEX\" -o pipe.eps photo.jpg; s=$?; wait; exit $s",
       0, NOTES, "[ -p pipe.eps ] && cmp got.eps doc.eps"},
      {"FIFO, failed run",
       "mkfifo pipe.eps && { cat pipe.eps > got.eps & } && "
       "\"$QUILBEX\" -o pipe.eps text.jpg; s=$?; wait; exit $s",
       1, NOT_JPEG, "[ -p pipe.eps ] && [ ! -s got.eps ]"},
      // A folder that cannot take a file beside the output: written in
      // place, into the same file, cut off after the document.
      {"folder without write permission", readOnly + inode + "$AS \"$QUILBEX\" -o ro/out.eps photo.jpg",
       0, NOTES, "cmp ro/out.eps doc.eps" + sameInode},
      {"folder without write permission, failed run",
       readOnly + inode + "$AS \"$QUILBEX\" -o ro/out.eps text.jpg", 1, NOT_JPEG,
       "cmp ro/out.eps old.txt" + sameInode},
      {"folder without write permission, new file",
       "mkdir ro && chmod 555 ro && $AS \"$QUILBEX\" -o ro/new.eps photo.jpg", 255,
       "Error: cannot open output file ro/new.eps.\n"
       "Error: cannot write 'ro/new.eps': Permission denied!\n",
       "[ ! -e ro/new.eps ]"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    bool needsOtherUser = c.script.find("$AS") != std::string::npos;
    if (needsOtherUser && !canDropRights) {
      std::cout << "[ SKIPPED  ] " << c.what
                << ": running as root, and setpriv cannot run the program as nobody\n";
      continue;
    }
    std::string folder = MakeCaseFolder(static_cast<int>(i));
    std::vector<std::string> environment = FIXED_DATE;
    environment.push_back("AS=" + as);
    // Under a time limit, in case a FIFO is never opened at its other end.
    RunResult r = RunShell("cd \"$1\" && timeout 20 bash -c \"$2\"", {folder, c.script},
                           environment);
    EXPECT_EQ(r.status, c.status);
    if (c.checkErr) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
    RunResult check = RunShell(
        "cd \"$1\" && { " + c.check + "; } && ! find . -name '.quilbex-*' | grep -q .",
        {folder});
    EXPECT_EQ(check.status, 0) << c.check << "\n" << check.err;
  }
}

}  // namespace
