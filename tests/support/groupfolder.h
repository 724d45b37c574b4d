#pragma once
// A lab's shared folder on a disk that keeps whole seconds (ext4 with 128-byte inodes,
// mounted for the test): mode 2775, owned by one user and a group whose members change
// the recordings in it, as a lab's group writes them. Acting as those users needs root,
// and the mount loop devices; the mount lies where those users can reach it, wherever the
// checkout is (ScratchMount's MountReach::OtherUsers), and each of them is seen to reach
// the folder before the test starts. Where any of it fails the test is skipped with why.
//
//   class Lab : public tqatest::GroupFolder {};
//   TEST_F(Lab, ...) { Give(path); ... fork(); BecomeMember(kMembers[0]) ... }

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "scratchmount.h"

namespace tqatest {

class GroupFolder : public testing::Test {
 public:
  static constexpr uid_t kOwner = 2000;
  static constexpr gid_t kGroup = 2100;
  static constexpr uid_t kMembers[] = {2001, 2002};

  // The identity of a member of the group alone (as setpriv --reuid --regid --groups
  // gives it), for a forked process; false where it cannot be taken.
  static bool BecomeMember(uid_t uid) {
    const gid_t group = kGroup;
    return ::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(uid, uid, uid) == 0;
  }

  // The file at file made the owner's and the group's, mode 0664.
  static void Give(const std::string& file) {
    ASSERT_EQ(::chown(file.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  }

  // Whether file still has the owner, group and mode Give gave it.
  static testing::AssertionResult Kept(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return testing::AssertionFailure() << "no " << file;
    if (st.st_uid != kOwner || st.st_gid != kGroup || (st.st_mode & 07777) != 0664)
      return testing::AssertionFailure() << file << " is " << st.st_uid << ":" << st.st_gid << " mode " << std::oct
                                         << (st.st_mode & 07777);
    return testing::AssertionSuccess();
  }

 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as other users needs root";
    mount_ = std::make_unique<ScratchMount>(MountKind::Ext4WholeSeconds, 64, "", MountReach::OtherUsers);
    TQA_SKIP_UNLESS_MOUNTED(*mount_);
    lab = mount_->file("lab");
    ASSERT_EQ(::mkdir(lab.c_str(), 0700), 0);
    ASSERT_EQ(::chown(lab.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(lab.c_str(), 02775), 0);
    for (const uid_t uid : {kOwner, kMembers[0], kMembers[1]}) {
      const int reach = Reach(uid);
      if (reach == 2) GTEST_SKIP() << "the identity of user " << uid << " in group " << kGroup << " cannot be taken";
      if (reach != 0) GTEST_SKIP() << "user " << uid << " of group " << kGroup << " cannot write into " << lab;
    }
  }

  std::unique_ptr<ScratchMount> mount_;
  std::string lab;  // the folder

 private:
  // As the member uid, in a forked process whose exit status says it: 0 where it may
  // write into the lab's folder, 1 where not, 2 where the identity cannot be taken.
  int Reach(uid_t uid) const {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(!BecomeMember(uid) ? 2 : ::access(lab.c_str(), W_OK | X_OK) == 0 ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
    return WEXITSTATUS(status);
  }
};

}  // namespace tqatest
