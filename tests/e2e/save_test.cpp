// Saving NLK.APP over whatever is already there, on real files: each situation
// as root and as an unprivileged user, every system call of both ways of
// saving made to fail in turn (an error, a full disk, a SIGKILL), and a real
// full disk. The save runs in a process of its own (nlk_save_driver), which
// leaves the screen on its standard error.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_harness.h"
#include "tests/support/privilege.h"

namespace e2e {
namespace {

const char* const OldBytes = "U\r\nan earlier application\r\n";

std::string Example() {
  std::string Text;
  EXPECT_TRUE(ReadFile(std::string(NLK_SOURCE_DIR) + "/tests/fixtures/example.app", Text));
  return Text;
}

// Root, nobody, and a third user with no entry of its own, for a copy left
// by a user other than the two that save.
enum class Who { Root, User, Another };
constexpr uid_t AnotherId = 4242;

uid_t UserUid() {
  passwd* P = getpwnam("nobody");
  return P != nullptr ? P->pw_uid : 65534;
}
gid_t UserGid() {
  group* G = getgrnam("nogroup");
  return G != nullptr ? G->gr_gid : 65534;
}
uid_t UidOf(Who W) {
  return W == Who::Root ? 0 : W == Who::User ? UserUid() : AnotherId;
}
gid_t GidOf(Who W) {
  return W == Who::Root ? 0 : W == Who::User ? UserGid() : AnotherId;
}

// The driver, run by root or as nobody:nogroup without other groups, after
// the given command words (a strace, for instance).
bool RunDriver(Who W, const std::string& Dir, Spawned& R, std::vector<std::string> Argv = {},
               const std::vector<std::string>& Args = {}) {
  if (W == Who::User) {
    Argv.insert(Argv.end(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  } else if (W == Who::Another) {
    const std::string Id = std::to_string(AnotherId);
    Argv.insert(Argv.end(), {"setpriv", "--reuid=" + Id, "--regid=" + Id, "--clear-groups"});
  }
  Argv.push_back(NLK_SAVE_DRIVER_PATH);
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return RunCommand(Argv, Dir, R, -1, -1, 5000);
}

// The report row of the screen the driver left, or "" when there is none.
std::string ReportRow(const Spawned& R) {
  std::istringstream In(R.Stderr);
  std::string Row;
  while (std::getline(In, Row)) {
    if (Row.rfind("Runtime error ", 0) == 0) return Row;
  }
  return "";
}

// An error stop is reported on the screen with its number; a normal end and
// a kill report nothing.
void ExpectReportFor(const Spawned& R, bool Killed = false) {
  std::string Row = ReportRow(R);
  if (R.Code == 0 || Killed) {
    EXPECT_EQ(Row, "") << R.Stderr;
    return;
  }
  char Want[64];
  std::snprintf(Want, sizeof Want, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.", R.Code);
  EXPECT_TRUE(std::regex_match(Row, std::regex(Want))) << "report: '" << Row << "'\n" << R.Stderr;
}

// What a save in place puts beside the file before writing it: a head line
// with the two lengths, the old bytes, the new ones.
std::string Record(const std::string& Old, const std::string& New) {
  return "NLKAPP COPY 1 " + std::to_string(Old.size()) + " " + std::to_string(New.size()) + "\n" +
         Old + New;
}

std::string Attributes(const std::string& Path) {
  char Names[4096];
  ssize_t N = llistxattr(Path.c_str(), Names, sizeof Names);
  std::vector<std::string> List;
  for (ssize_t At = 0; At < N; At += static_cast<ssize_t>(std::strlen(Names + At)) + 1) {
    char Value[1024];
    ssize_t V = lgetxattr(Path.c_str(), Names + At, Value, sizeof Value);
    List.push_back(std::string(Names + At) + "=" + std::string(Value, V > 0 ? V : 0));
  }
  std::sort(List.begin(), List.end());
  std::string Out;
  for (const std::string& A : List) Out += A + ";";
  return Out;
}

// What a name stands for: enough to tell whether anything about it changed.
struct Entry {
  mode_t Mode = 0;  // type and permission bits, from lstat
  uid_t Uid = 0;
  gid_t Gid = 0;
  ino_t Ino = 0;
  nlink_t Links = 0;
  std::string Bytes;  // a regular file's contents, a link's target
  std::string Attrs;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& O, const Entry& E) {
  return O << std::oct << "mode " << E.Mode << std::dec << " owner " << E.Uid << ":" << E.Gid
           << " inode " << E.Ino << " links " << E.Links << " attrs '" << E.Attrs << "' "
           << E.Bytes.size() << " bytes";
}

Entry EntryOf(const std::string& Path) {
  Entry E;
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return E;
  E = {St.st_mode, St.st_uid, St.st_gid, St.st_ino, St.st_nlink, "", Attributes(Path)};
  if (S_ISLNK(St.st_mode)) {
    char Target[4096];
    ssize_t N = readlink(Path.c_str(), Target, sizeof Target);
    E.Bytes.assign(Target, N > 0 ? N : 0);
  } else if (S_ISREG(St.st_mode)) {
    ReadFile(Path, E.Bytes);
  }
  return E;
}

// Every name in the directories the cases use, relative to the base.
using Tree = std::map<std::string, Entry>;

Tree TreeOf(const std::string& Base) {
  Tree T;
  for (const char* Sub : {"work", "elsewhere"}) {
    Spawned R;
    std::string Dir = Base + "/" + Sub;
    if (!RunCommand({"ls", "-A", Dir}, "", R) || R.Code != 0) continue;
    std::istringstream In(R.Stdout);
    for (std::string Name; std::getline(In, Name);) {
      T[std::string(Sub) + "/" + Name] = EntryOf(Dir + "/" + Name);
    }
  }
  return T;
}

std::set<std::string> Names(const Tree& T) {
  std::set<std::string> S;
  for (const auto& [Name, E] : T) S.insert(Name);
  return S;
}

// Where the cases make their directories: the first of $TMPDIR, /tmp and
// /var/tmp whose file system takes user extended attributes, which some cases
// need (tmpfs before Linux 6.6 does not).
const std::string& TestRoot() {
  static const std::string Root = [] {
    std::vector<std::string> Candidates = {"/tmp", "/var/tmp"};
    if (const char* T = std::getenv("TMPDIR"); T != nullptr && *T != '\0') {
      Candidates.insert(Candidates.begin(), T);
    }
    for (const std::string& C : Candidates) {
      std::string Probe = C + "/nlkapp-xattr-XXXXXX";
      int Fd = mkstemp(Probe.data());
      if (Fd < 0) continue;
      bool Takes = fsetxattr(Fd, "user.probe", "1", 1, 0) == 0;
      close(Fd);
      unlink(Probe.c_str());
      if (Takes) return C;
    }
    return std::string("/tmp");
  }();
  return Root;
}

// A base directory every user may enter, with "work" (where the driver runs)
// and "elsewhere" in it; removed at the end.
class SaveFixture : public ::testing::Test {
 public:
  void SetUp() override {
    NLK_REQUIRE_ROOT("to give files owners and to run the save as nobody");
    OldMask = umask(022);
    std::string Tmpl = TestRoot() + "/nlkapp-save-XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
    Base = Tmpl;
    chmod(Base.c_str(), 0755);
    Work = Base + "/work";
    Elsewhere = Base + "/elsewhere";
    mkdir(Work.c_str(), 0755);
    mkdir(Elsewhere.c_str(), 0755);
  }
  void TearDown() override {
    if (Base.empty()) return;
    for (const std::string& P : {Work + "/NLK.APP", Work}) SetAppendOnly(P, false);
    umount2(Work.c_str(), MNT_DETACH);
    EXPECT_EQ(std::system(("rm -rf " + ShellQuote(Base)).c_str()), 0);
    umask(OldMask);
  }
  // A file with the given bytes, mode and owner.
  void Put(const std::string& Path, const std::string& Bytes, mode_t Mode, Who Owner = Who::Root,
           gid_t Group = static_cast<gid_t>(-1)) {
    std::ofstream(Path, std::ios::binary) << Bytes;
    ASSERT_EQ(
        chown(Path.c_str(), UidOf(Owner), Group == static_cast<gid_t>(-1) ? GidOf(Owner) : Group),
        0);
    ASSERT_EQ(chmod(Path.c_str(), Mode), 0);
  }
  void Link(const std::string& Target, const std::string& Path, Who Owner) {
    ASSERT_EQ(symlink(Target.c_str(), Path.c_str()), 0);
    ASSERT_EQ(lchown(Path.c_str(), UidOf(Owner), GidOf(Owner)), 0);
  }
  void Own(const std::string& Dir, Who Owner, mode_t Mode) {
    ASSERT_EQ(chown(Dir.c_str(), UidOf(Owner), GidOf(Owner)), 0);
    ASSERT_EQ(chmod(Dir.c_str(), Mode), 0);
  }
  void Attribute(const std::string& Path, const char* Name, const std::string& Value) {
    ASSERT_EQ(setxattr(Path.c_str(), Name, Value.data(), Value.size(), 0), 0)
        << "the file system of " << TestRoot() << " takes no " << Name << " attribute ("
        << std::strerror(errno) << "): the case cannot be checked here";
  }
  // The append-only flag (chattr +a) set or cleared; 0 or the errno.
  static int SetAppendOnly(const std::string& Path, bool On) {
    int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return errno;
    int Flags = 0;
    int Err = 0;
    if (ioctl(Fd, FS_IOC_GETFLAGS, &Flags) != 0) {
      Err = errno;
    } else {
      Flags = On ? Flags | FS_APPEND_FL : Flags & ~FS_APPEND_FL;
      if (ioctl(Fd, FS_IOC_SETFLAGS, &Flags) != 0) Err = errno;
    }
    close(Fd);
    return Err;
  }
  mode_t OldMask = 022;
  std::string Base, Work, Elsewhere;
};

// How the save is to end for a situation.
enum class Outcome {
  Refused,   // error 5, nothing written anywhere
  Created,   // a new file where there was none, 0666 less the umask, the runner's
  Replaced,  // a new file put in place: mode, owner and group kept, a new inode
  InPlace,   // the old file written over: inode, links, mode, owner, attributes kept
};

struct Situation {
  const char* Name;
  Who Runner;
  void (*Setup)(SaveFixture&);
  Outcome Expect;
  const char* Saved;  // the file that takes the new bytes, relative to the base
};

// The ACL user::rw- user:nobody:rw- group::r-- mask::rw- other::---, as the
// kernel stores it.
std::string AclGivingNobodyWrite() {
  struct Ent {
    std::uint16_t Tag, Perm;
    std::uint32_t Id;
  };
  const Ent Ents[] = {
      {0x01, 6, ~0u}, {0x02, 6, UserUid()}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
  std::string Acl(4, '\0');
  Acl[0] = 2;
  for (const Ent& E : Ents) Acl.append(reinterpret_cast<const char*>(&E), sizeof E);
  return Acl;
}

const Situation Situations[] = {
    {"NewFileByRoot", Who::Root, [](SaveFixture&) {}, Outcome::Created, "work/NLK.APP"},
    {"NewFileByUser", Who::User, [](SaveFixture& F) { F.Own(F.Work, Who::User, 0755); },
     Outcome::Created, "work/NLK.APP"},
    {"Private0600ByRoot", Who::Root,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0600); }, Outcome::Replaced,
     "work/NLK.APP"},
    {"UsersOwn0640ByRoot", Who::Root,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0640, Who::User); },
     Outcome::Replaced, "work/NLK.APP"},
    {"Own0600ByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0600, Who::User);
     },
     Outcome::Replaced, "work/NLK.APP"},
    {"Own0640OfAnotherGroupByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0640, Who::User, 0);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"AnotherOwnersWritableFileByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 0777);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0666);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"OwnLinkToElsewhereByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::Replaced, "elsewhere/target"},
    {"OwnLinkToElsewhereByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Own(F.Elsewhere, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0600, Who::User);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Replaced, "elsewhere/target"},
    {"DirectoryOwnersLinkByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 0777);
       F.Own(F.Elsewhere, Who::Root, 0777);
       F.Put(F.Elsewhere + "/target", OldBytes, 0666);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::InPlace, "elsewhere/target"},
    {"DanglingOwnLinkByRoot", Who::Root,
     [](SaveFixture& F) { F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::Root); },
     Outcome::Created, "elsewhere/target"},
    {"AnotherUsersLinkInAStickyDirectoryByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Put(F.Elsewhere + "/target", OldBytes, 0644);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Refused, ""},
    {"OwnLinkThroughOwnLinkByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere", F.Work + "/sub", Who::Root);
       F.Link("sub/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::Replaced, "elsewhere/target"},
    // The link on the way is held to the same rule as the last one.
    {"OwnLinkThroughAnotherUsersLinkInAStickyDirectoryByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Put(F.Elsewhere + "/target", OldBytes, 0644);
       F.Link("../elsewhere", F.Work + "/sub", Who::User);
       F.Link("sub/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::Refused, ""},
    {"AnotherUsersDanglingLinkByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Refused, ""},
    // Root follows another user's link only to what that user owns, whoever
    // owns the directory: nobody's own directory no longer lets it through.
    {"UsersLinkInUsersDirectoryToRootsFileByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0644);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Refused, ""},
    {"UsersLinkInUsersDirectoryToUsersFileByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Replaced, "elsewhere/target"},
    {"UsersLinkInAStickyDirectoryToUsersFileByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Replaced, "elsewhere/target"},
    // Nothing there is nobody's: root would make a file where nobody chose.
    {"UsersDanglingLinkInUsersDirectoryByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Link("../elsewhere/target", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Refused, ""},
    {"UsersLinkOnTheWayToRootsDirectoryByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere", F.Work + "/sub", Who::User);
       F.Link("sub/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::Refused, ""},
    {"UsersLinkOnTheWayToUsersDirectoryByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Own(F.Elsewhere, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0640, Who::User);
       F.Link("../elsewhere", F.Work + "/sub", Who::User);
       F.Link("sub/target", F.Work + "/NLK.APP", Who::Root);
     },
     Outcome::Replaced, "elsewhere/target"},
    // Each link of a chain answers for its own step.
    {"UsersLinkToUsersLinkToRootsFileByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Elsewhere + "/target", OldBytes, 0644);
       F.Link("../elsewhere/target", F.Work + "/next", Who::User);
       F.Link("next", F.Work + "/NLK.APP", Who::User);
     },
     Outcome::Refused, ""},
    // Root keeps what a user could not give the new file: set-id and sticky bits.
    {"SetIdModeByRoot", Who::Root,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 06755, Who::User); },
     Outcome::Replaced, "work/NLK.APP"},
    {"StickyModeByRoot", Who::Root,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 01644); }, Outcome::Replaced,
     "work/NLK.APP"},
    {"SetIdModeInPlaceByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Put(F.Work + "/NLK.APP", OldBytes, 04644, Who::User);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     Outcome::InPlace, "work/NLK.APP"},
    // A user's writes clear the set-id bits (no CAP_FSETID): its own save
    // sets them again after the last one, either way.
    {"SetUidModeByItsUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 04755, Who::User);
     },
     Outcome::Replaced, "work/NLK.APP"},
    {"SetGidModeByItsUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 02775, Who::User);
     },
     Outcome::Replaced, "work/NLK.APP"},
    {"SetUidModeInPlaceByItsUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 04755, Who::User);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"SetGidModeInPlaceByItsUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 02775, Who::User);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"HardLinkedPairByRoot", Who::Root,
     [](SaveFixture& F) {
       // Longer than the new file: the rest must go.
       F.Put(F.Work + "/NLK.APP", std::string(700, 'o'), 0644);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"WritableFileInAnUnwritableDirectoryByUser", Who::User,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0644, Who::User); },
     Outcome::InPlace, "work/NLK.APP"},
    {"AnotherOwnersFileInAStickyDirectoryByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0666);
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"OwnFileInAStickyDirectoryByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 01777);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0600, Who::User);
     },
     Outcome::Replaced, "work/NLK.APP"},
    {"ExtendedAttributeByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Put(F.Work + "/NLK.APP", OldBytes, 0644);
       F.Attribute(F.Work + "/NLK.APP", "user.origin", "sent by mail");
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"AclByRoot", Who::Root,
     [](SaveFixture& F) {
       F.Put(F.Work + "/NLK.APP", OldBytes, 0640);
       F.Attribute(F.Work + "/NLK.APP", "system.posix_acl_access", AclGivingNobodyWrite());
     },
     Outcome::InPlace, "work/NLK.APP"},
    {"ReadOnly0444ByRoot", Who::Root,
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0444); }, Outcome::Refused, ""},
    {"ReadOnly0444ByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::User, 0755);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0444, Who::User);
     },
     Outcome::Refused, ""},
    {"AnotherOwners0644ByUser", Who::User,
     [](SaveFixture& F) {
       F.Own(F.Work, Who::Root, 0777);
       F.Put(F.Work + "/NLK.APP", OldBytes, 0644);
     },
     Outcome::Refused, ""},
    {"FifoByRoot", Who::Root,
     [](SaveFixture& F) { ASSERT_EQ(mkfifo((F.Work + "/NLK.APP").c_str(), 0666), 0); },
     Outcome::Refused, ""},
    {"OwnLinkToADeviceByRoot", Who::Root,
     [](SaveFixture& F) { F.Link("/dev/null", F.Work + "/NLK.APP", Who::Root); }, Outcome::Refused,
     ""},
};

void PrintTo(const Situation& S, std::ostream* O) {
  *O << S.Name;
}

class SituationTest : public SaveFixture, public ::testing::WithParamInterface<Situation> {};

TEST_P(SituationTest, SavesAsTheSituationAllows) {
  const Situation& C = GetParam();
  C.Setup(*this);
  if (HasFatalFailure()) return;
  Tree Before = TreeOf(Base);
  Spawned R;
  ASSERT_TRUE(RunDriver(C.Runner, Work, R)) << "the save did not end (blocked?)";
  ExpectReportFor(R);
  Tree After = TreeOf(Base);

  if (C.Expect == Outcome::Refused) {
    EXPECT_EQ(R.Code, 5);
    EXPECT_EQ(After, Before);  // nothing written anywhere, nothing added
    return;
  }
  EXPECT_EQ(R.Code, 0) << R.Stderr;
  std::set<std::string> Want = Names(Before);
  Want.insert(C.Saved);
  EXPECT_EQ(Names(After), Want);  // no temporary file left, nothing else made

  const Entry& Old = Before[C.Saved];
  const Entry& New = After[C.Saved];
  EXPECT_EQ(New.Bytes, Example());
  switch (C.Expect) {
    case Outcome::Created:
      EXPECT_EQ(New.Mode, S_IFREG | 0644u);
      EXPECT_EQ(New.Uid, UidOf(C.Runner));
      EXPECT_EQ(New.Gid, GidOf(C.Runner));
      EXPECT_EQ(New.Links, 1u);
      break;
    case Outcome::Replaced:
      EXPECT_EQ(New.Mode, Old.Mode);
      EXPECT_EQ(New.Uid, Old.Uid);
      EXPECT_EQ(New.Gid, Old.Gid);
      EXPECT_NE(New.Ino, Old.Ino);
      EXPECT_EQ(New.Links, 1u);
      EXPECT_EQ(New.Attrs, "");
      break;
    case Outcome::InPlace: {
      Entry Kept = Old;
      Kept.Bytes = Example();
      EXPECT_EQ(New, Kept);
      break;
    }
    case Outcome::Refused:
      break;
  }
  // Every other name as it was; another name of the same file shows the new bytes.
  for (const auto& [Name, E] : Before) {
    if (Name == C.Saved) continue;
    Entry Expected = E;
    if (E.Ino == Old.Ino && C.Expect == Outcome::InPlace) Expected = New;
    EXPECT_EQ(After[Name], Expected) << Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Save, SituationTest, ::testing::ValuesIn(Situations),
                         [](const ::testing::TestParamInfo<Situation>& I) {
                           return std::string(I.param.Name);
                         });

// Every system call of a save made to fail in turn: first a trace of a clean
// save, then one run per call and failure, then a run that must mend all.
struct Sweep {
  const char* Name;
  void (*Setup)(SaveFixture&);
  bool InPlace;
  // As on a file system without unnamed files: the O_TMPFILE open refused
  // throughout. Its openat calls are left out, since strace takes one rule
  // per call; the other sweeps reach those before it, and the create of the
  // named file that follows it only adds a failure that makes nothing.
  bool Named;
};

void PrintTo(const Sweep& S, std::ostream* O) {
  *O << S.Name;
}

const Sweep Sweeps[] = {
    // Owned by another user: the temporary file changes owner before its rename.
    {"Replace", [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0640, Who::User); },
     false, false},
    {"ReplaceThroughANamedTemporaryFile",
     [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0640, Who::User); }, false, true},
    {"New", [](SaveFixture&) {}, false, false},
    // Longer than the new file, so that the save also cuts the length.
    {"InPlace",
     [](SaveFixture& F) {
       F.Put(F.Work + "/NLK.APP", std::string(700, 'o'), 0644);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     true, false},
    // The copy of the old bytes made under a temporary name, then renamed.
    {"InPlaceThroughANamedCopy",
     [](SaveFixture& F) {
       F.Put(F.Work + "/NLK.APP", std::string(700, 'o'), 0644);
       ASSERT_EQ(link((F.Work + "/NLK.APP").c_str(), (F.Work + "/NLK.BAK").c_str()), 0);
     },
     true, true},
};

// Calls that cannot fail in a way the save could meet, and the memory
// allocator's.
const std::set<std::string> NotInjected = {"getpid", "geteuid", "getuid",  "getegid",
                                           "getgid", "gettid",  "brk",     "mmap",
                                           "munmap", "mremap",  "madvise", "futex"};

std::string CallName(const std::string& Line) {
  std::size_t Paren = Line.find('(');
  return Paren == std::string::npos ? "" : Line.substr(0, Paren);
}

// A call's name and first argument with numbers blotted out (descriptors,
// addresses), so that the same call of two runs compares equal.
std::string CallShape(const std::string& Line) {
  std::string Cut = Line.substr(0, std::min(Line.find(','), Line.find(')')));
  return std::regex_replace(Cut, std::regex("(0x)?[0-9a-f]*[0-9]+[0-9a-f]*"), "#");
}

struct Call {
  std::string Name;
  int Nth;  // among the process's calls of that name, from 1
  std::string Line;
};

// The save's calls in a trace: those between the two marks the driver makes.
std::vector<Call> SaveCalls(const std::string& Trace, std::set<std::string>& Skipped) {
  std::vector<Call> Calls;
  std::map<std::string, int> Seen;
  bool In = false;
  std::istringstream Lines(Trace);
  for (std::string Line; std::getline(Lines, Line);) {
    std::string Name = CallName(Line);
    if (Name.empty()) continue;
    int Nth = ++Seen[Name];
    if (Line.find("\"nlk-save-begins\"") != std::string::npos) {
      In = true;
    } else if (Line.find("\"nlk-save-ends\"") != std::string::npos) {
      break;
    } else if (In && NotInjected.count(Name) != 0) {
      Skipped.insert(Name);
    } else if (In) {
      Calls.push_back({Name, Nth, Line});
    }
  }
  return Calls;
}

class SweepTest : public SaveFixture, public ::testing::WithParamInterface<Sweep> {
 public:
  // A fresh directory as the case sets it up.
  void Fresh() {
    ASSERT_EQ(std::system(("rm -rf " + ShellQuote(Work) + " && mkdir " + ShellQuote(Work)).c_str()),
              0);
    GetParam().Setup(*this);
  }
};

TEST_P(SweepTest, EveryCallFailingLeavesTheOldFileOrTheNewOneAndTheNextRunMends) {
  const Sweep& C = GetParam();
  Spawned Probe;
  ASSERT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
      << "strace is missing (scripts/setup.sh installs it): the failures were NOT injected";
  Fresh();
  if (HasFatalFailure()) return;
  Tree Before = TreeOf(Base);
  const std::string Path = "work/NLK.APP";
  const bool HadFile = Before.count(Path) != 0;
  const std::string Old = HadFile ? Before[Path].Bytes : "";
  const std::string New = Example();
  std::set<std::string> Names0 = Names(Before);
  Names0.insert(Path);

  std::string TraceFile = Base + "/trace";
  Spawned R;
  std::string Trace;
  std::set<std::string> Skipped;
  std::vector<std::string> Strace = {"strace", "-qq"};
  if (C.Named) {
    ASSERT_TRUE(RunDriver(Who::Root, Work, R, {"strace", "-qq", "-o", TraceFile}));
    ASSERT_TRUE(ReadFile(TraceFile, Trace));
    int Unnamed = 0;
    for (const Call& P : SaveCalls(Trace, Skipped)) {
      if (P.Name == "openat" && P.Line.find("O_TMPFILE") != std::string::npos) Unnamed = P.Nth;
    }
    ASSERT_NE(Unnamed, 0) << "no O_TMPFILE open in the save:\n" << Trace;
    Strace.insert(Strace.end(),
                  {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(Unnamed)});
    Fresh();
  }
  std::vector<std::string> Traced = Strace;
  Traced.insert(Traced.end(), {"-o", TraceFile});
  ASSERT_TRUE(RunDriver(Who::Root, Work, R, Traced));
  ASSERT_EQ(R.Code, 0) << R.Stderr;
  ASSERT_TRUE(ReadFile(TraceFile, Trace));
  std::vector<Call> Calls = SaveCalls(Trace, Skipped);
  if (C.Named) {
    ASSERT_NE(Trace.find("nlkapp-"), std::string::npos) << "no named temporary file:\n" << Trace;
    std::erase_if(Calls, [](const Call& P) { return P.Name == "openat"; });
  }
  ASSERT_GE(Calls.size(), 10u) << Trace;

  bool Renamed = false;  // the new file already stands under the name
  for (const Call& Point : Calls) {
    Renamed = Renamed || Point.Name == "renameat";
    for (const char* Failure : {"error=EIO", "error=ENOSPC", "signal=KILL"}) {
      std::string Where = Point.Line + " (call " + std::to_string(Point.Nth) + ") " + Failure;
      SCOPED_TRACE(Where);
      Fresh();
      Tree Start = TreeOf(Base);
      std::string Log = Base + "/inject";
      std::vector<std::string> Argv = Strace;
      Argv.insert(Argv.end(),
                  {"-o", Log, "-e", "trace=" + Point.Name + (C.Named ? ",openat" : ""), "-e",
                   "inject=" + Point.Name + ":" + Failure + ":when=" + std::to_string(Point.Nth)});
      ASSERT_TRUE(RunDriver(Who::Root, Work, R, Argv));
      // The failure struck the very call the trace found.
      std::string Injected;
      ASSERT_TRUE(ReadFile(Log, Injected));
      std::istringstream L(Injected);
      std::string Line;
      for (int I = 0; I < Point.Nth && std::getline(L, Line);) {
        if (CallName(Line) == Point.Name) ++I;
      }
      ASSERT_EQ(CallShape(Line), CallShape(Point.Line));
      bool Kill = std::strcmp(Failure, "signal=KILL") == 0;
      if (Kill) {
        ASSERT_EQ(R.Code, 128 + SIGKILL) << Injected;
      } else {
        ASSERT_NE(Line.find("(INJECTED)"), std::string::npos) << Line;
      }
      ExpectReportFor(R, Kill);

      Tree After = TreeOf(Base);
      const bool Has = After.count(Path) != 0;
      const std::string Now = Has ? After[Path].Bytes : "";
      if (R.Code == 0) {
        EXPECT_EQ(Now, New);
      }
      // The copy of the old bytes a save in place makes beside the file.
      auto CopyOfOld = [&](const std::string& Name) {
        return std::regex_match(Name,
                                std::regex("work/\\.NLK\\.APP\\.nlkapp-[0-9]+-[0-9]+\\.old")) &&
               After[Name].Bytes == Record(Old, New);
      };
      // One window no order of calls closes: killed between writing a
      // shorter file in place and cutting its length, the new bytes stand
      // before the old file's tail. The old bytes are whole in the copy, and
      // the next run puts them back before it saves.
      bool Torn = C.InPlace && Kill && Point.Name == "ftruncate";
      if (Torn) {
        EXPECT_EQ(Now, New + Old.substr(New.size()));
        EXPECT_TRUE(std::any_of(After.begin(), After.end(), [&](const auto& E) {
          return CopyOfOld(E.first);
        })) << "no copy of the old bytes beside a mixed file";
      } else {
        EXPECT_TRUE((Has == HadFile && Now == Old) || (Has && Now == New))
            << "under the name: " << Now.size() << " bytes";
      }
      // A failure reported keeps the old file; only the flush of the
      // directory comes after the rename that put the new one in place.
      if (R.Code != 0 && !Kill && !(Renamed && Point.Name != "renameat")) {
        EXPECT_TRUE(Has == HadFile && Now == Old)
            << "error " << R.Code << " reported over " << Now.size() << " new bytes";
      }
      if (HadFile && Has) {
        EXPECT_EQ(After[Path].Mode, Before[Path].Mode);
        EXPECT_EQ(After[Path].Uid, Before[Path].Uid);
        EXPECT_EQ(After[Path].Gid, Before[Path].Gid);
        if (C.InPlace) {
          EXPECT_EQ(After[Path].Ino, Start[Path].Ino);
          EXPECT_EQ(After["work/NLK.BAK"], After[Path]);
        } else if (Now == Old) {
          EXPECT_EQ(After[Path].Ino, Start[Path].Ino);
        }
      }
      if (!Kill) {
        std::set<std::string> Left = Names(After);
        Left.insert(Path);
        // A copy that could not be removed stays, holding what the file holds.
        if (R.Code != 0) std::erase_if(Left, CopyOfOld);
        EXPECT_EQ(Left, Names0);
      }

      Spawned Next;
      ASSERT_TRUE(RunDriver(Who::Root, Work, Next));
      EXPECT_EQ(Next.Code, 0) << Next.Stderr;
      Tree Mended = TreeOf(Base);
      EXPECT_EQ(Names(Mended), Names0);
      EXPECT_EQ(Mended[Path].Bytes, New);
      if (HadFile) {
        EXPECT_EQ(Mended[Path].Mode, Before[Path].Mode);
        EXPECT_EQ(Mended[Path].Uid, Before[Path].Uid);
        EXPECT_EQ(Mended[Path].Gid, Before[Path].Gid);
      }
      if (C.InPlace) {
        EXPECT_EQ(Mended[Path].Ino, Start[Path].Ino);
        EXPECT_EQ(Mended[Path].Links, 2u);
      }
      if (HasFailure()) return;  // one broken point is enough to read
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Save, SweepTest, ::testing::ValuesIn(Sweeps),
                         [](const ::testing::TestParamInfo<Sweep>& I) {
                           return std::string(I.param.Name);
                         });

// The order that makes a save last through a crash, read from the save's own
// trace: the new bytes flushed before they take the name (link, rename), the
// directory flushed after the rename.
struct Durable {
  const char* Name;
  void (*Setup)(SaveFixture&);
};

void PrintTo(const Durable& C, std::ostream* O) {
  *O << C.Name;
}

class DurableTest : public SaveFixture, public ::testing::WithParamInterface<Durable> {};

// The descriptor a traced call works on first, -1 when it names none.
int FirstFd(const std::string& Line) {
  std::size_t Paren = Line.find('(');
  if (Paren == std::string::npos || !std::isdigit(static_cast<unsigned char>(Line[Paren + 1]))) {
    return -1;
  }
  return std::atoi(Line.c_str() + Paren + 1);
}

TEST_P(DurableTest, FlushesTheFileThenNamesItThenFlushesTheDirectory) {
  Spawned Probe;
  ASSERT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
      << "strace is missing (scripts/setup.sh installs it): the order was NOT checked";
  GetParam().Setup(*this);
  if (HasFatalFailure()) return;
  std::string TraceFile = Base + "/trace";
  Spawned R;
  ASSERT_TRUE(RunDriver(Who::Root, Work, R,
                        {"strace", "-qq", "-o", TraceFile, "-e",
                         "trace=access,write,pwrite64,fsync,fdatasync,linkat,renameat,renameat2"}));
  ASSERT_EQ(R.Code, 0) << R.Stderr;
  std::string Trace;
  ASSERT_TRUE(ReadFile(TraceFile, Trace));
  std::set<std::string> Skipped;
  std::vector<Call> Calls = SaveCalls(Trace, Skipped);
  auto Is = [&](std::size_t I, std::initializer_list<const char*> Names) {
    for (const char* N : Names) {
      if (Calls[I].Name == N) return true;
    }
    return false;
  };
  auto Find = [&](std::size_t From, std::size_t To, auto&& Match) {
    for (std::size_t I = From; I < To && I < Calls.size(); ++I) {
      if (Match(I)) return I;
    }
    return std::string::npos;
  };
  std::size_t Named = Find(0, Calls.size(), [&](std::size_t I) {
    return Is(I, {"linkat", "renameat", "renameat2"});
  });
  ASSERT_NE(Named, std::string::npos) << "no link or rename in the save:\n" << Trace;
  std::size_t LastWrite = std::string::npos;
  for (std::size_t I = 0; I < Named; ++I) {
    if (Is(I, {"write", "pwrite64"})) LastWrite = I;
  }
  ASSERT_NE(LastWrite, std::string::npos) << "no write before the name:\n" << Trace;
  const int File = FirstFd(Calls[LastWrite].Line);
  EXPECT_NE(Find(LastWrite + 1, Named,
                 [&](std::size_t I) {
                   return Is(I, {"fsync", "fdatasync"}) && FirstFd(Calls[I].Line) == File;
                 }),
            std::string::npos)
      << "the new bytes were not flushed before they took the name:\n"
      << Trace;
  std::size_t Renamed = Find(Named, Calls.size(), [&](std::size_t I) {
    return Is(I, {"renameat", "renameat2"});
  });
  ASSERT_NE(Renamed, std::string::npos) << "no rename in the save:\n" << Trace;
  const int Dir = FirstFd(Calls[Renamed].Line);
  EXPECT_NE(Find(Renamed + 1, Calls.size(),
                 [&](std::size_t I) { return Is(I, {"fsync"}) && FirstFd(Calls[I].Line) == Dir; }),
            std::string::npos)
      << "the directory was not flushed after the rename:\n"
      << Trace;
}

// In place: the copy of the old bytes is on disk under its name before the
// file is written, and goes only once the new bytes are on disk.
TEST_F(SaveFixture, InPlaceKeepsACopyOfTheOldBytesUntilTheNewOnesAreOnDisk) {
  Spawned Probe;
  ASSERT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
      << "strace is missing (scripts/setup.sh installs it): the order was NOT checked";
  Put(Work + "/NLK.APP", OldBytes, 0644);
  ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  std::string TraceFile = Base + "/trace";
  Spawned R;
  ASSERT_TRUE(RunDriver(Who::Root, Work, R,
                        {"strace", "-qq", "-o", TraceFile, "-e",
                         "trace=access,openat,write,pwrite64,fsync,linkat,renameat,unlinkat"}));
  ASSERT_EQ(R.Code, 0) << R.Stderr;
  std::string Trace;
  ASSERT_TRUE(ReadFile(TraceFile, Trace));
  std::set<std::string> Skipped;
  std::vector<Call> Calls = SaveCalls(Trace, Skipped);
  // The steps in the order they must come, each by its call and descriptor.
  int Copy = -1, Dir = -1, File = -1;
  std::vector<std::string> Steps;
  for (const Call& P : Calls) {
    int Fd = FirstFd(P.Line);
    bool Old = P.Line.find(".old\"") != std::string::npos;
    if (P.Name == "write") {
      Copy = Fd;
      Steps.push_back("copy written");
    } else if (P.Name == "fsync" && Fd == Copy) {
      Steps.push_back("copy flushed");
    } else if ((P.Name == "linkat" || P.Name == "renameat") && Old) {
      // linkat(fd, "", dirfd, name, ...), renameat(dirfd, ...)
      std::smatch M;
      std::regex_search(P.Line, M, std::regex("^linkat\\([0-9]+, \"[^\"]*\", ([0-9]+)"));
      Dir = M.empty() ? Fd : std::stoi(M[1]);
      Steps.push_back("copy named");
    } else if (P.Name == "fsync" && Fd == Dir && File < 0) {
      Steps.push_back("directory flushed");
    } else if (P.Name == "pwrite64") {
      File = Fd;
      Steps.push_back("file written");
    } else if (P.Name == "fsync" && Fd == File) {
      Steps.push_back("file flushed");
    } else if (P.Name == "unlinkat" && Old) {
      Steps.push_back("copy removed");
    }
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{"copy written", "copy flushed", "copy named",
                                             "directory flushed", "file written", "file flushed",
                                             "copy removed"}))
      << Trace;
  EXPECT_EQ(Names(TreeOf(Base)), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
}

INSTANTIATE_TEST_SUITE_P(
    Save, DurableTest,
    ::testing::Values(
        Durable{"New", [](SaveFixture&) {}},
        // Another owner's: the temporary file changes owner and mode before its rename.
        Durable{"Replace",
                [](SaveFixture& F) { F.Put(F.Work + "/NLK.APP", OldBytes, 0640, Who::User); }}),
    [](const ::testing::TestParamInfo<Durable>& I) { return std::string(I.param.Name); });

// Two runs saving the same file at once. The first is held up inside its save
// (its ftruncate delayed through strace) while the second starts.
class TurnsTest : public SaveFixture {
 public:
  static constexpr int HeldMs = 1500;
  // What the driver writes for "lines N".
  static std::string Lines(int N) {
    std::string Text;
    for (int I = 0; I < N; ++I) Text += std::string(78, static_cast<char>('a' + I % 26)) + "\r\n";
    return Text;
  }
  // Longer than either run's file, so that both cut the length; two names,
  // so that it is saved in place.
  void HardLinkedFile(Who Owner, gid_t Group = static_cast<gid_t>(-1)) {
    Put(Work + "/NLK.APP", std::string(700, 'o'), 0644, Owner, Group);
    ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  }
  // Until a run has the file's turn (a slow start on a loaded machine): the
  // test cannot take its lock.
  void WaitUntilLocked() {
    for (int Waited = 0; Waited < 5000; Waited += 20) {
      int Fd = open((Work + "/NLK.APP").c_str(), O_RDONLY | O_CLOEXEC);
      bool Held = Fd >= 0 && flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (Fd >= 0) close(Fd);
      if (Held) return;
      usleep(20 * 1000);
    }
  }
  // The example saved by First, held up at its HeldCall, while Second
  // saves two lines; how long Second took.
  long RunBoth(Who First, Who Second, Spawned& A, Spawned& B,
               const std::string& HeldCall = "ftruncate") {
    Spawned Probe;
    EXPECT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
        << "strace is missing (scripts/setup.sh installs it): the runs were NOT held up";
    bool Ran = false;
    std::thread Held([&] {
      Ran = RunDriver(First, Work, A,
                      {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + HeldCall, "-e",
                       "inject=" + HeldCall + ":delay_enter=" + std::to_string(HeldMs * 1000)});
    });
    usleep(400 * 1000);
    WaitUntilLocked();
    auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunDriver(Second, Work, B, {}, {"lines", "2"}));
    long Took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - Start)
                                      .count());
    Held.join();
    EXPECT_TRUE(Ran);
    return Took;
  }
};

TEST_F(TurnsTest, ASecondSaveInPlaceWaitsForTheFirst) {
  HardLinkedFile(Who::Root);
  Spawned A, B;
  long Took = RunBoth(Who::Root, Who::Root, A, B);
  EXPECT_EQ(A.Code, 0) << A.Stderr;
  EXPECT_EQ(B.Code, 0) << B.Stderr;
  EXPECT_GE(Took, HeldMs - 600) << "the second save did not wait";
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
  // The second run's file whole: not the first's length over it.
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Lines(2));
  EXPECT_EQ(After["work/NLK.BAK"], After["work/NLK.APP"]);
}

// The save by rename takes the turn of the file it replaces too: it waits
// for the save in place, whose bytes are thus in the file when it ends.
TEST_F(TurnsTest, ASaveByRenameBesideASaveInPlaceLeavesAWholeFile) {
  Own(Work, Who::User, 0755);
  // Of another group: nobody saves it in place, root by rename.
  Put(Work + "/NLK.APP", std::string(700, 'o'), 0640, Who::User, 0);
  Entry Before = EntryOf(Work + "/NLK.APP");
  Spawned A, B;
  long Took = RunBoth(Who::User, Who::Root, A, B);
  EXPECT_EQ(A.Code, 0) << A.Stderr;
  EXPECT_EQ(B.Code, 0) << B.Stderr;
  EXPECT_GE(Took, HeldMs - 600) << "the save by rename did not wait for the save in place";
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP"}));
  Entry Now = After["work/NLK.APP"];
  EXPECT_EQ(Now.Bytes, Lines(2));
  EXPECT_EQ(Now.Mode, Before.Mode);
  EXPECT_EQ(Now.Uid, Before.Uid);
  EXPECT_EQ(Now.Gid, Before.Gid);
}

// A save in place that waited while a save by rename replaced the file
// saves into the file that then has the name, not the one it had opened.
TEST_F(TurnsTest, ASaveInPlaceThatASaveByRenameOvertookSavesIntoTheNewFile) {
  Own(Work, Who::User, 0755);
  Put(Work + "/NLK.APP", std::string(700, 'o'), 0640, Who::User, 0);
  Entry Before = EntryOf(Work + "/NLK.APP");
  Spawned A, B;
  long Took = RunBoth(Who::Root, Who::User, A, B, "renameat");
  EXPECT_EQ(A.Code, 0) << A.Stderr;
  EXPECT_EQ(B.Code, 0) << B.Stderr;
  EXPECT_GE(Took, HeldMs - 600) << "the save in place did not wait for the save by rename";
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP"}));
  Entry Now = After["work/NLK.APP"];
  EXPECT_EQ(Now.Bytes, Lines(2)) << "the last run to end saved into a file no name leads to";
  EXPECT_NE(Now.Ino, Before.Ino);
  EXPECT_EQ(Now.Mode, Before.Mode);
  EXPECT_EQ(Now.Uid, Before.Uid);
  EXPECT_EQ(Now.Gid, Before.Gid);
}

// A run killed between its write and its cut while a second waits for its
// turn: the second, once it has the turn, puts the killed run's copy back
// before it reads the old bytes, and leaves no copy that a later run would
// put back over its file. A third run that then fails keeps the second's file.
TEST_F(TurnsTest, ASaveThatWaitedPutsBackTheCopyOfARunKilledBeforeItsTurn) {
  HardLinkedFile(Who::Root);
  Spawned A, B, C;
  std::thread Killed([&] {
    EXPECT_TRUE(RunDriver(Who::Root, Work, A,
                          {"strace", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64,ftruncate",
                           "-e", "inject=pwrite64:delay_exit=" + std::to_string(HeldMs * 1000),
                           "-e", "inject=ftruncate:signal=KILL"}));
  });
  usleep(400 * 1000);
  WaitUntilLocked();
  EXPECT_TRUE(RunDriver(Who::Root, Work, B, {}, {"lines", "2"}));
  Killed.join();
  ASSERT_EQ(A.Code, 128 + SIGKILL) << "strace did not kill the first run: " << A.Stderr;
  EXPECT_EQ(B.Code, 0) << B.Stderr;
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Lines(2));
  ASSERT_TRUE(RunDriver(Who::Root, Work, C,
                        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=ftruncate", "-e",
                         "inject=ftruncate:error=EIO:when=1"},
                        {"lines", "1"}));
  EXPECT_NE(C.Code, 0) << C.Stderr;
  EXPECT_EQ(EntryOf(Work + "/NLK.APP").Bytes, Lines(2));
}

// A save that another holds up past the bound stops with error 033 and
// leaves the file alone. The test takes the lock itself, as a run saving in
// place does.
TEST_F(TurnsTest, ASaveHeldUpPastTheBoundStopsWithError33) {
  HardLinkedFile(Who::Root);
  Tree Before = TreeOf(Base);
  int Fd = open((Work + "/NLK.APP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(flock(Fd, LOCK_EX), 0);
  Spawned R;
  auto Start = std::chrono::steady_clock::now();
  bool Ran = RunCommand({NLK_SAVE_DRIVER_PATH}, Work, R, -1, -1, 20000);
  long Took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - Start)
                                    .count());
  close(Fd);
  ASSERT_TRUE(Ran);
  EXPECT_EQ(R.Code, 33) << R.Stderr;
  ExpectReportFor(R);
  EXPECT_GE(Took, 10000);
  EXPECT_LT(Took, 12000);
  EXPECT_EQ(TreeOf(Base), Before);
}

// A real full disk: a small file system of our own that a filler uses up.
struct FullDisk {
  const char* Name;
  bool HardLinked;  // saved in place
  int Lines;        // -1: the example application; else lines of 80 bytes
  int Exit;
};

void PrintTo(const FullDisk& C, std::ostream* O) {
  *O << C.Name;
}

class FullDiskSaveTest : public SaveFixture, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(FullDiskSaveTest, KeepsTheOldFileOrSavesWhatFits) {
  const FullDisk& C = GetParam();
  // tmpfs counts whole pages: a 4000-byte file holds one, the filler the rest.
  if (mount("tmpfs", Work.c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) {
    GTEST_FAIL() << "cannot mount a small file system on " << Work << " (" << std::strerror(errno)
                 << "; needs root with CAP_SYS_ADMIN, which a container has only when run "
                    "privileged): the full disk was NOT checked";
  }
  const std::string Path = "work/NLK.APP";
  Put(Work + "/NLK.APP", std::string(4000, 'o'), 0640, Who::User);
  if (C.HardLinked) {
    ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  }
  {
    std::FILE* F = std::fopen((Work + "/filler").c_str(), "wb");
    ASSERT_NE(F, nullptr);
    std::setvbuf(F, nullptr, _IONBF, 0);
    while (std::fputc('f', F) != EOF) {
    }
    std::fclose(F);
  }
  Tree Before = TreeOf(Base);
  Spawned R;
  std::vector<std::string> Args;
  if (C.Lines >= 0) Args = {"lines", std::to_string(C.Lines)};
  ASSERT_TRUE(RunDriver(Who::Root, Work, R, {}, Args));
  EXPECT_EQ(R.Code, C.Exit) << R.Stderr;
  ExpectReportFor(R);
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), Names(Before));
  Entry Expected = Before[Path];
  if (C.Exit == 0) Expected.Bytes = Example();
  if (!C.HardLinked && C.Exit == 0) Expected.Ino = After[Path].Ino;
  EXPECT_EQ(After[Path], Expected);
  if (C.HardLinked) {
    EXPECT_EQ(After["work/NLK.BAK"], After[Path]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Save, FullDiskSaveTest,
    ::testing::Values(FullDisk{"InPlaceNeedingMoreRoomPutsTheOldBytesBack", true, 60, 101},
                      FullDisk{"InPlaceWithinTheOldFilesRoomSaves", true, -1, 0},
                      FullDisk{"ReplaceKeepsTheOldFile", false, -1, 101}),
    [](const ::testing::TestParamInfo<FullDisk>& I) { return std::string(I.param.Name); });

// A directory that takes new names but lets none go (chattr +a): nothing
// may be named there that could not go again, a temporary file or a copy
// holding the answers. A file is saved in place, with no copy; a new one
// takes its name whole; a file that cannot be written in place (append-only
// itself) stops the save with error 5, the directory as it was.
struct AppendOnlyCase {
  const char* Name;
  bool OldFile;
  bool FileAppendOnly;
  int Exit;
};

void PrintTo(const AppendOnlyCase& C, std::ostream* O) {
  *O << C.Name;
}

class AppendOnlyDirTest : public SaveFixture,
                          public ::testing::WithParamInterface<AppendOnlyCase> {};

TEST_P(AppendOnlyDirTest, LeavesNoFileThatCouldNotGo) {
  const AppendOnlyCase& C = GetParam();
  if (C.OldFile) Put(Work + "/NLK.APP", std::string(700, 'o'), 0644);
  int Err = SetAppendOnly(Work, true);
  // tmpfs takes the flag since Linux 6.0; another file system may not.
  if (Err == ENOTTY || Err == EOPNOTSUPP || Err == EINVAL) {
    if (mount("tmpfs", Work.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0) {
      if (C.OldFile) Put(Work + "/NLK.APP", std::string(700, 'o'), 0644);
      Err = SetAppendOnly(Work, true);
    }
  }
  if (Err != 0) {
    GTEST_FAIL() << "cannot make " << Work << " append-only (" << std::strerror(Err)
                 << "): setting it needs root with CAP_LINUX_IMMUTABLE and a file system that "
                    "keeps the flag (ext4, xfs, btrfs, tmpfs since Linux 6.0); the append-only "
                    "directory was NOT checked";
  }
  if (C.FileAppendOnly) {
    ASSERT_EQ(SetAppendOnly(Work + "/NLK.APP", true), 0);
  }
  Tree Before = TreeOf(Base);
  Spawned R;
  ASSERT_TRUE(RunDriver(Who::Root, Work, R));
  EXPECT_EQ(R.Code, C.Exit) << R.Stderr;
  ExpectReportFor(R);
  Tree After = TreeOf(Base);
  if (C.Exit != 0) {
    EXPECT_EQ(After, Before);
    return;
  }
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP"}));
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Example());
  if (C.OldFile) {
    Entry Kept = Before["work/NLK.APP"];
    Kept.Bytes = Example();
    EXPECT_EQ(After["work/NLK.APP"], Kept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Save, AppendOnlyDirTest,
    ::testing::Values(AppendOnlyCase{"AFileIsSavedInPlace", true, false, 0},
                      AppendOnlyCase{"ANewFileTakesItsNameWhole", false, false, 0},
                      AppendOnlyCase{"AnAppendOnlyFileStopsWith5", true, true, 5}),
    [](const ::testing::TestParamInfo<AppendOnlyCase>& I) { return std::string(I.param.Name); });

// No old file or copy sets the memory a save takes. A sparse copy of 1 GB
// planted by the file's owner beside it is judged a chunk at a time (it is
// no run's record, so it is removed); an old file of 1 GB is replaced
// without being read, and when it has to be saved in place it is refused
// with 101 and stays as it was.
struct Huge {
  const char* Name;
  bool Copy;        // the huge one is a copy beside the file, else the file
  bool HardLinked;  // saved in place
  int Exit;
};

void PrintTo(const Huge& C, std::ostream* O) {
  *O << C.Name;
}

class HugeTest : public SaveFixture, public ::testing::WithParamInterface<Huge> {};

TEST_P(HugeTest, TakesLittleMemory) {
  const Huge& C = GetParam();
  constexpr off_t Gb = off_t{1} << 30;
  Own(Work, Who::User, 0755);
  const std::string File = Work + "/NLK.APP";
  Put(File, C.Copy ? std::string(700, 'o') : "", 0644, Who::User);
  if (!C.Copy) {
    ASSERT_EQ(truncate(File.c_str(), Gb), 0);
  }
  if (C.HardLinked) {
    ASSERT_EQ(link(File.c_str(), (Work + "/NLK.BAK").c_str()), 0);
  }
  struct stat Old;
  ASSERT_EQ(stat(File.c_str(), &Old), 0);
  pid_t Dead = fork();
  if (Dead == 0) _exit(0);
  ASSERT_GT(Dead, 0);
  waitpid(Dead, nullptr, 0);
  const std::string Copy =
      Work + "/.NLK.APP.nlkapp-" + std::to_string(Dead) + "-" + std::to_string(Old.st_ino) + ".old";
  if (C.Copy) {
    Put(Copy, "", 0600, Who::User);
    ASSERT_EQ(truncate(Copy.c_str(), Gb), 0);
  }
  // Root's run, its peak memory from the kernel.
  pid_t Pid = fork();
  if (Pid == 0) {
    int Null = open("/dev/null", O_RDWR);
    dup2(Null, 1);
    dup2(Null, 2);
    if (chdir(Work.c_str()) == 0) execl(NLK_SAVE_DRIVER_PATH, NLK_SAVE_DRIVER_PATH, nullptr);
    _exit(127);
  }
  ASSERT_GT(Pid, 0);
  int Status = 0;
  rusage Use{};
  pid_t Got = 0;
  for (int Waited = 0; (Got = wait4(Pid, &Status, WNOHANG, &Use)) == 0 && Waited < 30000;
       Waited += 10) {
    usleep(10 * 1000);
  }
  if (Got == 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  ASSERT_EQ(Got, Pid) << "the save did not end";
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), C.Exit);
  // A sanitized build starts at a few tens of MB; 1 GB read whole is far above.
  EXPECT_LT(Use.ru_maxrss, 256 * 1024) << "KB at the peak";
  struct stat Now;
  ASSERT_EQ(stat(File.c_str(), &Now), 0);
  if (C.Exit == 0) {
    std::string Bytes;
    ASSERT_TRUE(ReadFile(File, Bytes));
    EXPECT_EQ(Bytes, Example());
  } else {
    EXPECT_EQ(Now.st_size, Gb);
    EXPECT_EQ(Now.st_ino, Old.st_ino);
    EXPECT_EQ(Now.st_blocks, Old.st_blocks) << "the old file was written";
  }
  struct stat Left;
  EXPECT_NE(lstat(Copy.c_str(), &Left), 0) << "the planted copy stayed";
}

INSTANTIATE_TEST_SUITE_P(Save, HugeTest,
                         ::testing::Values(Huge{"CopyBesideAFileSavedInPlace", true, true, 0},
                                           Huge{"CopyBesideAFileReplaced", true, false, 0},
                                           Huge{"OldFileReplaced", false, false, 0},
                                           Huge{"OldFileToBeSavedInPlace", false, true, 101}),
                         [](const ::testing::TestParamInfo<Huge>& I) {
                           return std::string(I.param.Name);
                         });

// Temporary files a killed run left: removed at the next save when their
// name is the pattern's, their process is gone and they are the user's (for
// root, also those it gave the old file's owner); nothing else is touched.
struct Stale {
  const char* Name;  // "{dead}" stands for the id of a process that has ended
  Who Runner;
  bool OldFileOfUser;  // an NLK.APP of nobody's there, else none
  Who Owner;
  bool Directory;
  bool Removed;
};

void PrintTo(const Stale& C, std::ostream* O) {
  auto Name = [](Who W) { return W == Who::Root ? "root" : "nobody"; };
  *O << C.Name << (C.Directory ? " (a directory)" : "") << " of " << Name(C.Owner) << ", saved by "
     << Name(C.Runner) << (C.OldFileOfUser ? " over nobody's NLK.APP" : "");
}

class StaleTest : public SaveFixture, public ::testing::WithParamInterface<Stale> {};

TEST_P(StaleTest, OnlyTheRunningUsersTemporaryFilesOfEndedRunsGo) {
  const Stale& C = GetParam();
  pid_t Dead = fork();
  if (Dead == 0) _exit(0);
  ASSERT_GT(Dead, 0);
  waitpid(Dead, nullptr, 0);
  std::string Name = std::regex_replace(C.Name, std::regex("\\{dead\\}"), std::to_string(Dead));
  Own(Work, Who::Root, 0777);
  if (C.OldFileOfUser) Put(Work + "/NLK.APP", OldBytes, 0644, Who::User);
  std::string Path = Work + "/" + Name;
  if (C.Directory) {
    ASSERT_EQ(mkdir(Path.c_str(), 0755), 0);
    ASSERT_EQ(chown(Path.c_str(), UidOf(C.Owner), GidOf(C.Owner)), 0);
  } else {
    Put(Path, "left over", 0600, C.Owner);
  }
  Spawned R;
  ASSERT_TRUE(RunDriver(C.Runner, Work, R));
  EXPECT_EQ(R.Code, 0) << R.Stderr;
  struct stat St;
  EXPECT_EQ(lstat(Path.c_str(), &St) != 0, C.Removed) << Name;
}

const Stale StaleCases[] = {
    {".NLK.APP.nlkapp-{dead}.tmp", Who::User, false, Who::User, false, true},
    {".NLK.APP.nlkapp-{dead}.tmp", Who::Root, false, Who::Root, false, true},
    // Root's temporary file takes the old file's owner before its rename.
    {".NLK.APP.nlkapp-{dead}.tmp", Who::Root, true, Who::User, false, true},
    {".NLK.APP.nlkapp-{dead}.tmp", Who::Root, false, Who::User, false, false},
    {".NLK.APP.nlkapp-{dead}.tmp", Who::User, false, Who::Root, false, false},
    {".NLK.APP.nlkapp-1.tmp", Who::Root, false, Who::Root, false, false},  // alive
    // Alive, and another user's: the user may not signal it.
    {".NLK.APP.nlkapp-1.tmp", Who::User, false, Who::User, false, false},
    {".NLK.APP.nlkapp-{dead}.tmp", Who::Root, false, Who::Root, true, false},
    {".NLK.APP.nlkapp-{dead}.tmp.keep", Who::Root, false, Who::Root, false, false},
    {".NLK.APP.nlkapp-0{dead}.tmp", Who::Root, false, Who::Root, false, false},
    {".NLK.APP.nlkapp-x{dead}.tmp", Who::Root, false, Who::Root, false, false},
    {".OTHER.APP.nlkapp-{dead}.tmp", Who::Root, false, Who::Root, false, false},
    {"NLK.APP.nlkapp-{dead}.tmp", Who::Root, false, Who::Root, false, false},
};

INSTANTIATE_TEST_SUITE_P(Save, StaleTest, ::testing::ValuesIn(StaleCases));

// A copy that a killed save in place left, judged by the next run: its old
// bytes go back only over a file in a state that run could have left (each
// byte old or new at its place, the length between the two) and that the
// copy's user could have written; any other copy is only removed. The run
// is killed at its first write (its own copy's), so what it found is seen.
// The file is nobody's, in a directory all may write, and has two names, so
// both users save it in place.
struct LeftCopy {
  const char* Name;
  Who Runner;
  Who Owner;  // of the copy
  std::size_t NewSize;
  // What the file holds, from the run's old and new bytes.
  std::string (*State)(const std::string& Old, const std::string& New);
  mode_t Mode = 0666;
  bool Living = false;   // named by pid 1, else by a process that has ended
  bool Garbage = false;  // no record, only a name like one
  bool PutBack = false;
};

void PrintTo(const LeftCopy& C, std::ostream* O) {
  *O << C.Name;
}

const std::string CopyOld = "OLD" + std::string(500, 'o');

std::string Between(const std::string& Old, const std::string& New) {
  return New.substr(0, 300) + Old.substr(300);
}

const LeftCopy LeftCopies[] = {
    {"PartWrittenByRoot", Who::Root, Who::Root, 700, Between, 0666, false, false, true},
    {"PartWrittenByUser", Who::User, Who::User, 700, Between, 0666, false, false, true},
    // Grown past the old length: the put-back cuts it back.
    {"GrownPastTheOldLength", Who::Root, Who::Root, 700,
     [](const std::string&, const std::string& New) { return New.substr(0, 600); }, 0666, false,
     false, true},
    // Killed between the write of shorter new bytes and the cut.
    {"NewBytesBeforeTheOldTail", Who::User, Who::User, 100,
     [](const std::string& Old, const std::string& New) { return New + Old.substr(New.size()); },
     0666, false, false, true},
    {"TheOldFileOwnersByRoot", Who::Root, Who::User, 700, Between, 0666, false, false, true},
    // Whoever's copy it is, the run that has the file's turn deals with it.
    {"RootsByUser", Who::User, Who::Root, 700, Between, 0666, false, false, true},
    {"ALivingRunsByRoot", Who::Root, Who::Root, 700, Between, 0666, true, false, true},
    {"OldBytesWhole", Who::Root, Who::Root, 700,
     [](const std::string& Old, const std::string&) { return Old; }},
    {"NewBytesWhole", Who::Root, Who::Root, 700,
     [](const std::string&, const std::string& New) { return New; }},
    {"AHandMadeFile", Who::Root, Who::Root, 700,
     [](const std::string& Old, const std::string&) { return "HAND" + Old.substr(4); }},
    {"LongerThanEither", Who::Root, Who::Root, 700,
     [](const std::string&, const std::string& New) { return New + "more"; }},
    // Its user could not have written nobody's 0644 file: not its doing.
    {"AnotherUsersOverAFileItCouldNotWrite", Who::Root, Who::Another, 700, Between, 0644},
    {"NotARecord", Who::Root, Who::Root, 700, Between, 0666, false, true},
};

class LeftCopyTest : public SaveFixture, public ::testing::WithParamInterface<LeftCopy> {};

TEST_P(LeftCopyTest, PutsTheOldBytesBackOnlyOverWhatItsRunLeft) {
  const LeftCopy& C = GetParam();
  Spawned Probe;
  ASSERT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
      << "strace is missing (scripts/setup.sh installs it): the run was NOT stopped";
  pid_t Dead = fork();
  if (Dead == 0) _exit(0);
  ASSERT_GT(Dead, 0);
  waitpid(Dead, nullptr, 0);
  Own(Work, Who::Root, 0777);
  const std::string New = "NEW" + std::string(C.NewSize - 3, 'n');
  const std::string Found = C.State(CopyOld, New);
  Put(Work + "/NLK.APP", Found, C.Mode, Who::User);
  ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  const std::string Copy = ".NLK.APP.nlkapp-" + std::to_string(C.Living ? 1 : Dead) + "-" +
                           std::to_string(EntryOf(Work + "/NLK.APP").Ino) + ".old";
  Put(Work + "/" + Copy, C.Garbage ? "left over" : Record(CopyOld, New), 0644, C.Owner);
  std::string TraceFile = Base + "/trace";
  Spawned R;
  ASSERT_TRUE(RunDriver(
      C.Runner, Work, R,
      {"strace", "-qq", "-s", "3", "-o", TraceFile, "-e",
       "trace=pwrite64,ftruncate,fsync,unlinkat,write", "-e", "inject=write:signal=KILL:when=1"}));
  ASSERT_EQ(R.Code, 128 + SIGKILL) << R.Stderr;
  Tree After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
  EXPECT_EQ(After["work/NLK.APP"].Bytes, C.PutBack ? CopyOld : Found);
  EXPECT_EQ(After["work/NLK.APP"].Mode, S_IFREG | C.Mode);
  if (C.PutBack) {
    // The old bytes, the old length, then on disk before the copy goes.
    std::string Trace;
    ASSERT_TRUE(ReadFile(TraceFile, Trace));
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Trace, M, std::regex("pwrite64\\(([0-9]+), \"OLD\""))) << Trace;
    const std::string Fd = M[1];
    std::size_t Cut = Trace.find("ftruncate(" + Fd + ", " + std::to_string(CopyOld.size()) + ")");
    std::size_t Flushed = Trace.find("fsync(" + Fd + ")", Cut);
    std::size_t Gone = Trace.find("unlinkat(");
    EXPECT_LT(M.position(0), Cut) << Trace;
    EXPECT_NE(Cut, std::string::npos) << Trace;
    EXPECT_LT(Flushed, Gone) << "the copy went before the old bytes were on disk:\n" << Trace;
  }
  // The next run saves over whatever the file then holds.
  Spawned Next;
  ASSERT_TRUE(RunDriver(C.Runner, Work, Next));
  EXPECT_EQ(Next.Code, 0) << Next.Stderr;
  After = TreeOf(Base);
  EXPECT_EQ(Names(After), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Example());
}

INSTANTIATE_TEST_SUITE_P(Save, LeftCopyTest, ::testing::ValuesIn(LeftCopies),
                         [](const ::testing::TestParamInfo<LeftCopy>& I) {
                           return std::string(I.param.Name);
                         });

// Runs that leave a copy behind, and what later runs make of it. A run is
// killed at its first write to the file (after its copy is on disk) or at
// its first write of all (its own copy's or temporary file's, after it dealt
// with the copies it found), so that what it found stays to be seen.
class LeftBehindTest : public TurnsTest {
 public:
  static std::vector<std::string> KilledAt(const std::string& Call) {
    return {"strace", "-qq",           "-o", "/dev/null",
            "-e",     "trace=" + Call, "-e", "inject=" + Call + ":signal=KILL:when=1"};
  }
  // A small ext4 of the test's own on the work directory: one where no other
  // process takes a freed inode number first. "" or why it cannot be made.
  std::string MountOwnExt4() {
    const std::string Image = Base + "/ext4.img";
    Spawned R;
    if (!RunCommand({"truncate", "-s", "8M", Image}, "", R) || R.Code != 0) return R.Stderr;
    if (!RunCommand({"mkfs.ext4", "-q", "-F", Image}, "", R) || R.Code != 0) {
      return "mkfs.ext4 (e2fsprogs, which scripts/setup.sh installs): " + R.Stderr;
    }
    if (!RunCommand({"mount", "-o", "loop", Image, Work}, "", R) || R.Code != 0) {
      return "mount -o loop, which needs root with CAP_SYS_ADMIN and a loop device: " + R.Stderr;
    }
    return chmod(Work.c_str(), 0755) == 0 ? "" : std::strerror(errno);
  }
  // The one copy beside the file, "" when there is none.
  std::string TheCopy() {
    std::string Found;
    for (const std::string& Name : Names(TreeOf(Base))) {
      if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".old") == 0) Found = Name;
    }
    return Found;
  }
};

// A killed run's id taken by an unrelated process: the next save deals with
// the copy all the same, and no later run puts it back over the newer file.
TEST_F(LeftBehindTest, ACopyWhoseRunsIdWasTakenSinceGoesWithTheNextSave) {
  HardLinkedFile(Who::Root);
  Spawned Killed, Newer, Later;
  ASSERT_TRUE(RunDriver(Who::Root, Work, Killed, KilledAt("pwrite64")));
  ASSERT_EQ(Killed.Code, 128 + SIGKILL) << Killed.Stderr;
  std::string Copy = TheCopy();
  ASSERT_NE(Copy, "") << "no copy beside the file";
  const pid_t Id = std::stoi(Copy.substr(Copy.find("nlkapp-") + 7));
  // The id handed to a sleep: the next process made gets ns_last_pid + 1.
  pid_t Sleep = -1;
  std::string Why;
  for (int Try = 0; Try < 100 && Sleep != Id; ++Try) {
    if (Sleep > 0) {
      kill(Sleep, SIGKILL);
      waitpid(Sleep, nullptr, 0);
    }
    std::ofstream Last("/proc/sys/kernel/ns_last_pid");
    Last << Id - 1 << std::flush;
    if (!Last) {
      Why = std::strerror(errno);
      Sleep = -1;
      break;
    }
    Sleep = fork();
    if (Sleep == 0) {
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  if (Sleep != Id) {
    if (Sleep > 0) kill(Sleep, SIGKILL), waitpid(Sleep, nullptr, 0);
    GTEST_FAIL() << "could not hand id " << Id << " to another process through "
                 << "/proc/sys/kernel/ns_last_pid (" << (Why.empty() ? "taken first" : Why)
                 << "; needs root with CAP_SYS_ADMIN): the reused id was NOT checked";
  }
  EXPECT_TRUE(RunDriver(Who::Root, Work, Newer, {}, {"lines", "2"}));
  kill(Sleep, SIGKILL);
  waitpid(Sleep, nullptr, 0);
  EXPECT_EQ(Newer.Code, 0) << Newer.Stderr;
  EXPECT_EQ(TheCopy(), "");
  ASSERT_TRUE(RunDriver(Who::Root, Work, Later, KilledAt("write"), {"lines", "1"}));
  ASSERT_EQ(Later.Code, 128 + SIGKILL) << Later.Stderr;
  Tree After = TreeOf(Base);
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Lines(2)) << "the stale copy went back";
  EXPECT_EQ(After["work/NLK.BAK"], After["work/NLK.APP"]);
}

// The file and its other name deleted, and a file written by hand until it
// has the old inode number: the copy names that number, but the file is not
// its run's doing.
TEST_F(LeftBehindTest, ACopyIsNotPutBackOverAHandMadeFileOfTheSameInode) {
  std::string Why = MountOwnExt4();
  if (!Why.empty()) GTEST_FAIL() << "no file system of the test's own: " << Why;
  HardLinkedFile(Who::Root);
  const ino_t Ino = EntryOf(Work + "/NLK.APP").Ino;
  Spawned Killed, Later;
  ASSERT_TRUE(RunDriver(Who::Root, Work, Killed, KilledAt("pwrite64")));
  ASSERT_EQ(Killed.Code, 128 + SIGKILL) << Killed.Stderr;
  ASSERT_NE(TheCopy(), "") << "no copy beside the file";
  ASSERT_EQ(unlink((Work + "/NLK.BAK").c_str()), 0);
  const std::string Hand = "U\r\nwritten by hand\r\n";
  bool Same = false;
  for (int Try = 0; Try < 1000 && !Same; ++Try) {
    unlink((Work + "/NLK.APP").c_str());
    Put(Work + "/NLK.APP", Hand, 0644);
    Same = EntryOf(Work + "/NLK.APP").Ino == Ino;
  }
  ASSERT_TRUE(Same) << "ext4 gave inode " << Ino
                    << " to no new file: the reused inode was NOT checked";
  ASSERT_TRUE(RunDriver(Who::Root, Work, Later, KilledAt("write")));
  ASSERT_EQ(Later.Code, 128 + SIGKILL) << Later.Stderr;
  EXPECT_EQ(EntryOf(Work + "/NLK.APP").Bytes, Hand) << "the copy went back over another file";
  EXPECT_EQ(TheCopy(), "");
}

// In a directory all may write (1777), another user's run is killed and
// leaves its copy. Nobody then saves, and root: whoever has the file's turn
// deals with it, so that the other user's next run finds nothing to put back.
TEST_F(LeftBehindTest, AnotherUsersCopyGoesWithTheNextSaves) {
  Own(Work, Who::Root, 01777);
  Put(Work + "/NLK.APP", std::string(700, 'o'), 0666);
  ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  Spawned Killed, ByUser, ByRoot, Later;
  ASSERT_TRUE(RunDriver(Who::Another, Work, Killed, KilledAt("pwrite64")));
  ASSERT_EQ(Killed.Code, 128 + SIGKILL) << Killed.Stderr;
  ASSERT_NE(TheCopy(), "") << "no copy beside the file";
  ASSERT_TRUE(RunDriver(Who::User, Work, ByUser, {}, {"lines", "1"}));
  EXPECT_EQ(ByUser.Code, 0) << ByUser.Stderr;
  ASSERT_TRUE(RunDriver(Who::Root, Work, ByRoot, {}, {"lines", "2"}));
  EXPECT_EQ(ByRoot.Code, 0) << ByRoot.Stderr;
  EXPECT_EQ(TheCopy(), "") << "root left the other user's copy";
  ASSERT_TRUE(RunDriver(Who::Another, Work, Later, KilledAt("write")));
  ASSERT_EQ(Later.Code, 128 + SIGKILL) << Later.Stderr;
  Tree After = TreeOf(Base);
  EXPECT_EQ(After["work/NLK.APP"].Bytes, Lines(2)) << "the newer saves were undone";
  EXPECT_EQ(After["work/NLK.BAK"], After["work/NLK.APP"]);
}

// The put-back is a write to the file: it waits for the file's turn like any.
TEST_F(LeftBehindTest, APutBackWaitsForTheFilesTurn) {
  const std::string Old = std::string(700, 'o');
  const std::string New = "NEW" + std::string(697, 'n');
  const std::string Mixed = New.substr(0, 300) + Old.substr(300);
  Put(Work + "/NLK.APP", Mixed, 0644);
  ASSERT_EQ(link((Work + "/NLK.APP").c_str(), (Work + "/NLK.BAK").c_str()), 0);
  const std::string Copy =
      Work + "/.NLK.APP.nlkapp-1-" + std::to_string(EntryOf(Work + "/NLK.APP").Ino) + ".old";
  Put(Copy, Record(Old, New), 0644);
  int Fd = open((Work + "/NLK.APP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(flock(Fd, LOCK_EX), 0);
  Spawned R;
  bool Ran = false;
  std::thread Saving([&] { Ran = RunDriver(Who::Root, Work, R, {}, {"lines", "2"}); });
  usleep(HeldMs * 1000);
  EXPECT_EQ(EntryOf(Work + "/NLK.APP").Bytes, Mixed) << "put back without the file's turn";
  EXPECT_EQ(EntryOf(Copy).Bytes, Record(Old, New));
  close(Fd);
  Saving.join();
  ASSERT_TRUE(Ran);
  EXPECT_EQ(R.Code, 0) << R.Stderr;
  EXPECT_EQ(Names(TreeOf(Base)), (std::set<std::string>{"work/NLK.APP", "work/NLK.BAK"}));
  EXPECT_EQ(EntryOf(Work + "/NLK.APP").Bytes, Lines(2));
}

// A save in place that fails, whether before it touches the file or after
// (then rolling back), leaves the file as it was and no copy of its own.
TEST_F(LeftBehindTest, AFailedSaveInPlaceLeavesNoCopy) {
  for (const char* Failure : {"fsync:error=EIO:when=2", "pwrite64:error=ENOSPC:when=1",
                              "ftruncate:error=EIO:when=1", "fsync:error=EIO:when=3"}) {
    SCOPED_TRACE(Failure);
    ASSERT_EQ(std::system(("rm -rf " + ShellQuote(Work) + " && mkdir " + ShellQuote(Work)).c_str()),
              0);
    HardLinkedFile(Who::Root);
    Tree Before = TreeOf(Base);
    const std::string Call = std::string(Failure).substr(0, std::string(Failure).find(':'));
    Spawned R;
    ASSERT_TRUE(RunDriver(Who::Root, Work, R,
                          {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + Call, "-e",
                           "inject=" + std::string(Failure)}));
    EXPECT_NE(R.Code, 0) << R.Stderr;
    ExpectReportFor(R);
    EXPECT_EQ(TreeOf(Base), Before);
  }
}

// A copy belongs to the file its run was writing. Here nobody's save in place
// of root's file is killed before its write, leaving a copy; root then saves
// the file anew by rename, not taking nobody's copy. Nobody's next save, which
// fails, must leave root's newer file, not put the copy's bytes over it.
TEST_F(SaveFixture, ACopyIsNotPutBackOverAFileSavedAnewSince) {
  Spawned Probe;
  ASSERT_TRUE(RunCommand({"strace", "-V"}, "", Probe) && Probe.Code == 0)
      << "strace is missing (scripts/setup.sh installs it): the kill was NOT made";
  Own(Work, Who::Root, 0777);
  Put(Work + "/NLK.APP", std::string(700, 'o'), 0666);
  Spawned Killed, Anew, Failed;
  ASSERT_TRUE(RunDriver(Who::User, Work, Killed,
                        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                         "inject=pwrite64:signal=KILL:when=1"}));
  ASSERT_EQ(Killed.Code, 128 + SIGKILL) << Killed.Stderr;
  std::set<std::string> Left = Names(TreeOf(Base));
  ASSERT_EQ(Left.size(), 2u) << "no copy beside the file";
  ASSERT_TRUE(RunDriver(Who::Root, Work, Anew));
  ASSERT_EQ(Anew.Code, 0) << Anew.Stderr;
  Entry Newer = EntryOf(Work + "/NLK.APP");
  ASSERT_EQ(Newer.Bytes, Example());
  // Its cut of the length fails, so it puts back what it found.
  ASSERT_TRUE(RunDriver(Who::User, Work, Failed,
                        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=ftruncate", "-e",
                         "inject=ftruncate:error=EIO:when=1"},
                        {"lines", "2"}));
  EXPECT_NE(Failed.Code, 0) << Failed.Stderr;
  ExpectReportFor(Failed);
  EXPECT_EQ(EntryOf(Work + "/NLK.APP"), Newer);
}

}  // namespace
}  // namespace e2e
